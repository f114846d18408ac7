// The options record (Quorvan.opt) and the run configuration record (Quorvan.cfg), of any
// length and contents: a whole run with the rule 20:10:50. It ends with a known exit code, and
// the paths these records name (the bulletin folder, the PCBoard folder with PCBoard.dat and
// the error log, the notice text) stay inside the drive folders.
#include <cstdint>

#include "fuzz_board.h"

namespace {

std::string Users() {
  using zelmor::testing::UserRecordBytes;
  return UserRecordBytes("JOHN DOE", 20, 5, 57, 1) + UserRecordBytes("MARY", 20, 0, 9, 2);
}

// The bulletin's path as the options give it: the folder, trimmed, + "Zelmor.BLT", cut to 50.
bool BulletinPathNamesTheBulletin(const std::string& options) {
  if (options.size() < 183) return true;
  std::string folder = options.substr(133, 50);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\0'; };
  while (!folder.empty() && blank(folder.back())) folder.pop_back();
  while (!folder.empty() && blank(folder.front())) folder.erase(0, 1);
  return folder.size() + 10 <= 50;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = zelmor::fuzz::SplitParts(data, size, 2);
  zelmor::fuzz::BoardFiles files;
  files.options = parts[0];
  files.run_config = parts[1];
  files.users = Users();
  // A bulletin folder that leaves no room for the file name can name USERS itself (a known
  // fault being fixed); otherwise nothing but levels and counts changes there.
  zelmor::fuzz::CheckedRun(
      files, "20:10:50",
      !zelmor::fuzz::kToleratesKnownPathFaults || BulletinPathNamesTheBulletin(parts[0]));
  return 0;
}

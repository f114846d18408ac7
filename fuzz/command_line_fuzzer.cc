// The command tail and the rule file it may name: a whole run on the fuzzing board, with the
// input's first part as the command tail and its second as C:\QUORVAN\RULES.TXT. Whatever they
// hold, the run ends with a known exit code and changes nothing in USERS but levels and counts.
#include <cstdint>

#include "fuzz_board.h"

namespace {

std::string Users() {
  using zelmor::testing::UserRecordBytes;
  return UserRecordBytes("JOHN DOE", 20, 5, 57, 1) + UserRecordBytes("MARY", 10, 0, 9, 2) +
         UserRecordBytes("SYSOP", 110, 1, 32767, 3) + UserRecordBytes("LOW", 0, 0, -5, 4) + "tail";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = zelmor::fuzz::SplitParts(data, size, 2);
  zelmor::fuzz::BoardFiles files;
  files.users = Users();
  files.rule_file = parts[1];
  zelmor::fuzz::CheckedRun(files, parts[0]);
  return 0;
}

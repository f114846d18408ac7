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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = zelmor::fuzz::SplitParts(data, size, 2);
  zelmor::fuzz::BoardFiles files;
  files.options = parts[0];
  files.run_config = parts[1];
  files.users = Users();
  // Whatever folder the options name, the bulletin is Zelmor.BLT in it: never the USERS file.
  zelmor::fuzz::CheckedRun(files, "20:10:50");
  return 0;
}

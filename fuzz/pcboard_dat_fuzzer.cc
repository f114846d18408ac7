// PCBoard.dat of any length and contents: line 29 names the USERS file. A whole run with the
// rule 20:10:50 ends with a known exit code, opens nothing outside the drive folders, and
// changes nothing in the board's USERS file but levels and counts.
#include <cstdint>

#include "fuzz_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelmor::fuzz::BoardFiles files;
  files.pcboard_dat.assign(reinterpret_cast<const char*>(data), size);
  files.users = zelmor::testing::UserRecordBytes("JOHN DOE", 20, 5, 57, 1) +
                zelmor::testing::UserRecordBytes("MARY", 30, 0, 900, 2);
  zelmor::fuzz::CheckedRun(files, "20:10:50");
  return 0;
}

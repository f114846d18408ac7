// The message catalog (Quorvan.dat) of any length and contents: a whole run with the rule
// 20:10:50, which reads the catalog's texts for its screens and the bulletin's header. It ends
// with a known exit code, changes nothing in USERS but levels and counts, and every line of the
// bulletin it writes is one line.
#include <cstdint>

#include "fuzz_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelmor::fuzz::BoardFiles files;
  files.catalog.assign(reinterpret_cast<const char*>(data), size);
  files.users = zelmor::testing::UserRecordBytes("JOHN DOE", 20, 5, 57, 1);
  zelmor::fuzz::CheckedRun(files, "20:10:50");
  return 0;
}

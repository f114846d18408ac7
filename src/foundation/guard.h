// The guard through which every file, device and memory operation passes: a failure goes to
// the armed error handler at the point of failure, which either returns, and the operation is
// performed again (the retry), or ends the run. Callers never test return codes.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "foundation/run_state.h"
#include "host/dos_error.h"
#include "host/files.h"

namespace zelmor {

// Hands an error to the handler. Returns only when the handler asks for a retry.
void RaiseError(Run& run, const DosError& error);

// A failure no retry can mend (a value out of range, say): the handler is entered again for as
// long as it asks for a retry, until it ends the run. Operations that a retry may mend go
// through Guard instead.
[[noreturn]] void RaiseFatal(Run& run, const DosError& error);

// Performs op (returning DosError) until it succeeds or the handler ends the run.
template <typename Op>
void Guard(Run& run, Op&& op) {
  for (;;) {
    DosError error;
    try {
      error = op();
    } catch (const std::bad_alloc&) {
      error = DosError::Of(dos::kOutOfMemory);
    }
    if (!error) return;
    RaiseError(run, error);
  }
}

// The guarded file operations over the fixed handles. Offsets are zero-based.
void OpenFile(Run& run, int number, std::string_view dos_path, OpenMode mode, Access access);
void CloseFile(Run& run, int number);  // nothing happens when the handle is not open
void CloseAllFiles(Run& run);          // every handle, whatever opened it
size_t ReadBytes(Run& run, int number, uint64_t offset, void* buffer, size_t n);
void WriteBytes(Run& run, int number, uint64_t offset, const void* buffer, size_t n);
uint64_t FileLength(Run& run, int number);
std::string ReadLine(Run& run, int number);
bool AtEndOfFile(Run& run, int number);
void WriteText(Run& run, int number, std::string_view bytes);
void WriteTextLine(Run& run, int number, std::string_view line);  // with CR LF
void LockRecord(Run& run, int number, uint64_t offset, uint64_t length);
void UnlockRecord(Run& run, int number, uint64_t offset, uint64_t length);
void CheckStillNamed(Run& run, int number);
uint64_t CheckStillNamedLength(Run& run, int number);  // and the file's length
void DeleteFile(Run& run, std::string_view dos_path);
// Opens the text file on the handle for reading, counts its lines and closes it again.
size_t CountLines(Run& run, int number, std::string_view dos_path);

}  // namespace zelmor

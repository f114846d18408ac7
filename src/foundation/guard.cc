/*
 * Makes file operations on numbered handles either succeed or end the run. An operation looks up
 * its open file inside Guard; a failure goes to RaiseError, which calls the run's error handler. A
 * normal return from the handler means another attempt, while a thrown RunEnd unwinds past the
 * caller. Results travel through locals that the operation fills, so callers see them only after a
 * success. Closing stands outside this loop.
 */
#include "foundation/guard.h"

#include <exception>

namespace zelmor {

void RaiseError(Run& run, const DosError& error) {
  // The handler shows its boxes over the screen as every write so far has left it.
  run.FlushDeferredScreen();
  ++run.errors_raised;
  // With no handler, or once it has failed, nobody can decide on a retry, so the run ends with the
  // error's own number, 70 for a held file.
  if (run.error_handler == nullptr || run.handler_failed) EndRun(error.code);
  try {
    run.error_handler(run, error);
  } catch (const RunEnd&) {
    throw;
  } catch (const std::exception&) {
    // The handler itself failed (memory for its texts, say): it is never entered again, and
    // the run ends with the error it was handling.
    run.handler_failed = true;
    EndRun(error.code);
  }
}

void RaiseFatal(Run& run, const DosError& error) {
  for (;;) RaiseError(run, error);
}

namespace {

// A handle that is not open is a bad file number.
File* OpenHandle(Run& run, int number, DosError* error) {
  if (number <= 0 || number >= handle::kCount || !run.files[number]) {
    *error = DosError::Of(dos::kBadFileNameOrNumber);
    return nullptr;
  }
  return run.files[number].get();
}

// The handle is looked up afresh on each attempt, inside the guarded operation, so a closed or
// out-of-range number reaches the handler as error 52, just as a failed read would.
template <typename Op>
void GuardHandle(Run& run, int number, Op&& op) {
  Guard(run, [&]() -> DosError {
    DosError error;
    File* file = OpenHandle(run, number, &error);
    if (file == nullptr) return error;
    return op(*file);
  });
}

}  // namespace

void OpenFile(Run& run, int number, std::string_view dos_path, OpenMode mode, Access access) {
  // Done once, ahead of the retry loop. The number must be 1 to 10, since it indexes run.files
  // directly below.
  CloseFile(run, number);
  Guard(run, [&] { return run.platform.files->Open(dos_path, mode, access, &run.files[number]); });
}

void CloseFile(Run& run, int number) {
  if (number <= 0 || number >= handle::kCount || !run.files[number]) return;
  // The slot is emptied first, so the handle counts as not open whatever Close returns; the File
  // itself is destroyed on return.
  std::unique_ptr<File> file = std::move(run.files[number]);
  file->Close();  // a close is never retried
}

void CloseAllFiles(Run& run) {
  for (int number = 1; number < handle::kCount; ++number) CloseFile(run, number);
}

size_t ReadBytes(Run& run, int number, uint64_t offset, void* buffer, size_t n) {
  size_t got = 0;
  GuardHandle(run, number, [&](File& f) { return f.ReadAt(offset, buffer, n, &got); });
  return got;
}

void WriteBytes(Run& run, int number, uint64_t offset, const void* buffer, size_t n) {
  GuardHandle(run, number, [&](File& f) { return f.WriteAt(offset, buffer, n); });
}

uint64_t FileLength(Run& run, int number) {
  uint64_t length = 0;
  GuardHandle(run, number, [&](File& f) { return f.Length(&length); });
  return length;
}

std::string ReadLine(Run& run, int number) {
  std::string line;
  GuardHandle(run, number, [&](File& f) { return f.ReadLine(&line); });
  return line;
}

bool AtEndOfFile(Run& run, int number) {
  bool at_end = true;
  GuardHandle(run, number, [&](File& f) { return f.AtEnd(&at_end); });
  return at_end;
}

void WriteText(Run& run, int number, std::string_view bytes) {
  GuardHandle(run, number, [&](File& f) { return f.Write(bytes); });
}

void WriteTextLine(Run& run, int number, std::string_view line) {
  std::string bytes(line);
  bytes += "\r\n";
  // Line and ending go out in one write, so a retry repeats both together.
  WriteText(run, number, bytes);
}

void LockRecord(Run& run, int number, uint64_t offset, uint64_t length) {
  GuardHandle(run, number, [&](File& f) { return f.LockRange(offset, length); });
}

void UnlockRecord(Run& run, int number, uint64_t offset, uint64_t length) {
  GuardHandle(run, number, [&](File& f) { return f.UnlockRange(offset, length); });
}

void CheckStillNamed(Run& run, int number) {
  GuardHandle(run, number, [&](File& f) { return f.CheckStillNamed(); });
}

uint64_t CheckStillNamedLength(Run& run, int number) {
  uint64_t length = 0;
  GuardHandle(run, number, [&](File& f) { return f.CheckStillNamedLength(&length); });
  return length;
}

void DeleteFile(Run& run, std::string_view dos_path) {
  Guard(run, [&] { return run.platform.files->Delete(dos_path); });
}

size_t CountLines(Run& run, int number, std::string_view dos_path) {
  OpenFile(run, number, dos_path, OpenMode::kInput, Access::kRead);
  size_t lines = 0;
  // The end is tested before each read, so an empty file counts 0 lines.
  while (!AtEndOfFile(run, number)) {
    ReadLine(run, number);
    ++lines;
  }
  CloseFile(run, number);
  return lines;
}

}  // namespace zelmor

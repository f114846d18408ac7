// The run without a console on Windows (Task Scheduler, a pipe, a file): the final screen's
// text on standard output, and standard input read only as far as it is there, so that a read
// never waits.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "host/host_write.h"
#include "screen/headless.h"

namespace zelmor {

// No signal ends a writer whose reader has gone: the write just fails, and that is no error.
int WriteScreenText(int fd, const std::string& text) {
  if (WriteAllToHost(fd, text)) return 0;
  const DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) return 0;
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
}

void ByteKeyboard::Fill() {
  if (!keys_.empty() || ended_) return;
  HANDLE h = fd_ < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (h == INVALID_HANDLE_VALUE) {
    ended_ = true;
    return;
  }
  DWORD want = 4096;
  if (GetFileType(h) == FILE_TYPE_PIPE) {
    // A pipe holds what its writer has sent so far; a closed one has nothing more to come.
    DWORD available = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
      ended_ = true;
      return;
    }
    if (available == 0) return;
    want = std::min<DWORD>(available, want);
  }
  unsigned char buffer[4096];
  DWORD got = 0;
  if (!ReadFile(h, buffer, want, &got, nullptr) || got == 0) {
    ended_ = true;
    return;
  }
  keys_.insert(keys_.end(), buffer, buffer + got);
}

}  // namespace zelmor

// The whole write to a Windows descriptor: WriteFile on its handle, whatever mode the C
// runtime keeps for it (the bytes go out as they are, LF line ends included).
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "platform/host_write.h"

namespace zelmor {

bool WriteAllToHost(int fd, const char* data, size_t length) {
  HANDLE h = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return false;
  while (length > 0) {
    DWORD written = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(length, 1u << 20));
    if (!WriteFile(h, data, want, &written, nullptr) || written == 0) return false;
    data += written;
    length -= written;
  }
  return true;
}

}  // namespace zelmor

// The whole write to a Windows descriptor: WriteFile on its handle, whatever mode the C
// runtime keeps for it (the bytes go out as they are, LF line ends included).
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "host/host_write.h"

namespace zelmor {

// Writes bytes to the host in full or reports failure: to an open descriptor, onto the end of a
// named file, or into a file that must not exist yet. The descriptor write returns false with
// GetLastError still telling why WriteFile failed, which WriteScreenText reads; the file writers
// return 0 or an errno value.
bool WriteAllToHost(int fd, const char* data, size_t length) {
  HANDLE h = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return false;
  while (length > 0) {
    DWORD written = 0;
    // Capped so the size fits a DWORD: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    DWORD want = static_cast<DWORD>(std::min<size_t>(length, 1u << 20));
    if (!WriteFile(h, data, want, &written, nullptr) || written == 0) return false;
    data += written;
    length -= written;
  }
  return true;
}

int AppendToHostFile(const char* name, std::string_view bytes) {
  std::FILE* file = std::fopen(name, "ab");
  if (file == nullptr) return errno != 0 ? errno : EIO;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that it runs even after a short write; buffered bytes may fail only
  // here.
  written = std::fclose(file) == 0 && written;
  return written ? 0 : EIO;
}

int CreateNewHostFile(const char* name, std::string_view bytes) {
  std::wstring wide;
  {
    int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    if (n <= 0) return EINVAL;
    // n counts the terminating null: "a.txt" gives 6.
    wide.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), n);
  }
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
  }
  bool written = true;
  const char* data = bytes.data();
  size_t length = bytes.size();
  while (written && length > 0) {
    DWORD done = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(length, 1u << 20));
    written = WriteFile(h, data, want, &done, nullptr) && done > 0;
    data += done;
    length -= done;
  }
  written = FlushFileBuffers(h) && written;
  written = CloseHandle(h) && written;
  if (!written) {
    // The handle shares nothing, so it must be closed before this delete; CREATE_NEW ensures the
    // partial file is our own.
    DeleteFileW(wide.c_str());
    return EIO;
  }
  return 0;
}

}  // namespace zelmor

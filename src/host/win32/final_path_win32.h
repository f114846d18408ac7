// The path Windows reaches through every link and junction to an open file or folder, in its
// "\\?\" form; empty when the host cannot say. Used to see that what was opened lies where it
// was looked for.
#pragma once

#include <windows.h>

#include <string>

namespace zelmor {

inline std::wstring FinalPath(HANDLE handle) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(handle, out.data(), static_cast<DWORD>(out.size()),
                                        FILE_NAME_NORMALIZED);
    if (n == 0) return {};
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n + 1);
  }
}

}  // namespace zelmor

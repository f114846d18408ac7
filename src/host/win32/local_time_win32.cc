// The host's local date and time of day.
#include <windows.h>

#include "host/win32/host_win32.h"

namespace zelmor {

LocalDateTime Win32Clock::LocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalDateTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

}  // namespace zelmor

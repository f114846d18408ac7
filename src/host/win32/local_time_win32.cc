// The host's local date and time of day.
#include <time.h>
#include <windows.h>

#include "host/broken_down_time.h"
#include "host/win32/host_win32.h"

namespace zelmor {

LocalDateTime Win32Clock::LocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalDateTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

// The zone's rules at that time: the fields read as local time and as UTC, apart.
std::optional<int> Win32Clock::UtcOffsetMinutes(const LocalDateTime& at) {
  struct tm parts = BrokenDownTime(at);
  struct tm as_utc = parts;
  const time_t when = mktime(&parts);
  const time_t fields_as_utc = _mkgmtime(&as_utc);
  if (when == static_cast<time_t>(-1) || fields_as_utc == static_cast<time_t>(-1))
    return std::nullopt;
  return static_cast<int>((fields_as_utc - when) / 60);
}

}  // namespace zelmor

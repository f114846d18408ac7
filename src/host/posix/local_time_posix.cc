// The host's local date and time of day.
#include <time.h>

#include "host/broken_down_time.h"
#include "host/posix/host_posix.h"

namespace zelmor {

LocalDateTime PosixClock::LocalTime() {
  time_t now = time(nullptr);
  struct tm parts {};
  localtime_r(&now, &parts);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
  return LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::optional<int> PosixClock::UtcOffsetMinutes(const LocalDateTime& at) {
  struct tm parts = BrokenDownTime(at);
  // Copied first, as mktime may change its argument.
  struct tm as_utc = parts;
  const time_t when = mktime(&parts);
  if (when == static_cast<time_t>(-1)) return std::nullopt;
  const time_t fields_as_utc = timegm(&as_utc);
  // Noon two hours east of UTC is 10:00 UTC: 7200 seconds apart, giving 120; west is negative.
  return static_cast<int>((fields_as_utc - when) / 60);
}

}  // namespace zelmor

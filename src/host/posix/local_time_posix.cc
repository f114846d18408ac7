// The host's local date and time of day.
#include <time.h>

#include "host/posix/host_posix.h"

namespace zelmor {

LocalDateTime PosixClock::LocalTime() {
  time_t now = time(nullptr);
  struct tm parts {};
  localtime_r(&now, &parts);
  return LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace zelmor

// A local date and time as the C library's broken-down time, for the host's own calls that tell
// the zone's offset from UTC then (each host's local_time file).
#pragma once

#include <ctime>

#include "host/host_services.h"

namespace zelmor {

// The fields of at, with the summer time left for the C library to find (tm_isdst -1).
inline std::tm BrokenDownTime(const LocalDateTime& at) {
  std::tm parts{};
  parts.tm_year = at.year - 1900;
  parts.tm_mon = at.month - 1;
  parts.tm_mday = at.day;
  parts.tm_hour = at.hour;
  parts.tm_min = at.minute;
  parts.tm_sec = at.second;
  parts.tm_isdst = -1;
  return parts;
}

}  // namespace zelmor

// Writes bytes to a host descriptor whole: interrupted and short writes go on, a descriptor
// that would block is waited for (a second at a time), and a reader that has gone away (a pipe
// into `head`) ends the writing. Only async-signal-safe calls, so the terminal's signal
// handlers use it too.
#pragma once

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string_view>

namespace zelmor {

// False when not everything could be written.
inline bool WriteAllToHost(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p = {fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

inline bool WriteAllToHost(int fd, std::string_view bytes) {
  return WriteAllToHost(fd, bytes.data(), bytes.size());
}

}  // namespace zelmor

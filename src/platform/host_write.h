// Writes bytes to a host descriptor whole: interrupted writes go on, and a reader that has gone
// away (a pipe into `head`) ends the writing without an error.
#pragma once

#include <errno.h>
#include <unistd.h>

#include <string_view>

namespace zelmor {

inline void WriteAllToHost(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

}  // namespace zelmor

// The whole write to a POSIX descriptor.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/host_write.h"

namespace zelmor {

bool WriteAllToHost(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n > 0) {
      // After a short write only the rest is retried: 4 of 10 bytes written leaves data 4 further
      // on and length 6.
      data += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p = {fd, POLLOUT, 0};
      // The one-second limit applies to each wait, not to the whole write.
      if (poll(&p, 1, 1000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace zelmor

// The whole write to a POSIX descriptor.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "host/host_write.h"

namespace zelmor {

// A write may take only part of the bytes, so the loop goes on from where it stopped: if 4 of 10
// are taken, data moves on 4 and length falls to 6. False may leave a part written.
bool WriteAllToHost(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p = {fd, POLLOUT, 0};
      // A full non-blocking descriptor gets one second to make room before the write fails.
      if (poll(&p, 1, 1000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

int AppendToHostFile(const char* name, std::string_view bytes) {
  int fd = -1;
  do {
    // O_NONBLOCK keeps a FIFO without a reader from blocking the open.
    fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
              0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  const bool written = WriteAllToHost(fd, bytes);
  // Saved now, as close may change errno.
  const int e = errno;
  const bool closed = close(fd) == 0 || errno == EINTR;
  if (!written) return e != 0 ? e : EIO;
  return closed ? 0 : errno;
}

int CreateNewHostFile(const char* name, std::string_view bytes) {
  int fd = -1;
  do {
    fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  const bool written = WriteAllToHost(fd, bytes) && fsync(fd) == 0;
  const int e = errno;
  const bool closed = close(fd) == 0 || errno == EINTR;
  if (!written || !closed) {
    // O_EXCL made this file new, so no earlier file is lost here.
    unlink(name);
    return !written ? (e != 0 ? e : EIO) : EIO;
  }
  return 0;
}

}  // namespace zelmor

// The run without a terminal on a POSIX host: the final screen's text on a descriptor that may
// be a pipe whose reader has gone, and standard input polled so that a read never waits.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "host/host_write.h"
#include "screen/headless.h"

namespace zelmor {

int WriteScreenText(int fd, const std::string& text) {
  // A reader that has gone (a pipe into `head`) must not cost the run its exit code.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  const bool written = WriteAllToHost(fd, text);
  const int error = written || errno == EPIPE ? 0 : (errno != 0 ? errno : EIO);
  sigaction(SIGPIPE, &previous, nullptr);
  return error;
}

void ByteKeyboard::Fill() {
  while (keys_.empty() && !ended_) {
    struct pollfd p = {fd_, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;  // nothing yet
    if ((p.revents & POLLNVAL) != 0) {
      ended_ = true;
      return;
    }
    unsigned char buffer[4096];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      keys_.insert(keys_.end(), buffer, buffer + n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      return;
    } else {
      ended_ = true;
    }
  }
}

}  // namespace zelmor

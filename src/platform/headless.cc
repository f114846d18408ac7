/*
 * Turns the screen's rows into UTF-8 lines on one descriptor, and bytes read from a descriptor
 * into queued keys. ShowHeadless writes the current text and keeps a copy; Finish compares with
 * that copy and marks the display finished, after which neither call writes. Both key methods go
 * through Fill, which reads only while the queue is empty.
 */
#include "platform/headless.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/cp437.h"
#include "platform/host_write.h"

namespace zelmor {

std::string FinalScreenText(const Screen& screen) {
  int last = Screen::kRows;
  while (last >= 1 && screen.RowText(last).empty()) --last;
  std::string text;
  for (int r = 1; r <= last; ++r) {
    text += Cp437TextToUtf8(screen.RowText(r));
    text.push_back('\n');
  }
  return text;
}

namespace {

void WriteScreenText(int fd, const std::string& text) {
  // A reader that has gone (a pipe into `head`) must not cost the run its exit code.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  WriteAllToHost(fd, text);
  // The disposition is process-wide, so the caller's own is put back.
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace

void HeadlessDisplay::Finish() {
  if (finished_) return;
  finished_ = true;
  std::string text = FinalScreenText(screen_);
  if (text.empty() || text != shown_) WriteScreenText(fd_, text);
}

void HeadlessDisplay::ShowHeadless() {
  if (finished_) return;
  shown_ = FinalScreenText(screen_);
  WriteScreenText(fd_, shown_);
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
      // Zero bytes read, or any other error, ends input for good; keys already queued are still
      // handed out.
      ended_ = true;
    }
  }
}

bool ByteKeyboard::KeyWaiting() {
  Fill();
  return !keys_.empty();
}

std::optional<uint8_t> ByteKeyboard::TakeKey() {
  Fill();
  if (keys_.empty()) return std::nullopt;
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace zelmor

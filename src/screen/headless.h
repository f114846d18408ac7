// The run without a terminal: nothing is drawn while it runs and its final screen's text goes
// to standard output at the end; each byte of standard input is one key press; no mouse and
// no sound. Also the services of a run that prints only text (the preview): no keys, waits
// that pass at once, no program.
#pragma once

#include <deque>
#include <string>

#include "host/host_services.h"
#include "screen/screen.h"

namespace zelmor {

class HeadlessDisplay : public Display {
 public:
  HeadlessDisplay(const Screen& screen, int output_fd) : screen_(screen), fd_(output_fd) {}
  void Refresh(bool) override {}
  bool FrameDue() const override { return false; }
  void Suspend() override {}
  void Resume() override {}
  // The rows of the final screen up to the last one with text, trailing blanks dropped, in
  // UTF-8 (a cell's control byte as its glyph), one line each.
  void Finish() override;
  // The screen's text as it stands, in the form of the final screen's. A final screen that is
  // still the same is not written again.
  void ShowHeadless() override;
  int OutputError() const override { return output_error_; }

 private:
  void Write(const std::string& text);

  const Screen& screen_;
  int fd_;
  int output_error_ = 0;
  bool finished_ = false;
  std::string shown_;  // the text ShowHeadless wrote last
};

// Keys from a file or pipe: every byte is a key press; at the end of input no more keys come.
// Reads never wait.
class ByteKeyboard : public Keyboard {
 public:
  explicit ByteKeyboard(int input_fd) : fd_(input_fd) {}
  bool KeyWaiting() override;
  std::optional<uint8_t> TakeKey() override;

 private:
  void Fill();
  int fd_;
  bool ended_ = false;
  std::deque<uint8_t> keys_;
};

class NoMouse : public MouseDriver {
 public:
  bool Present() override { return false; }
  MouseState Read() override { return {}; }
};

class SilentSpeaker : public Speaker {
 public:
  void Start(int, double) override {}
  void Stop() override {}
};

// No key is ever pressed.
class NoKeys : public Keyboard {
 public:
  bool KeyWaiting() override { return false; }
  std::optional<uint8_t> TakeKey() override { return std::nullopt; }
};

// A clock on which waits pass at once, for a run that prints text and has nothing on the
// screen to wait over. The local time is the host's.
class SkippingClock : public Clock {
 public:
  explicit SkippingClock(Clock& host) : host_(host) {}
  uint64_t Micros() override { return host_.Micros() + skipped_; }
  void Sleep(uint64_t micros) override { skipped_ += micros == 0 ? 1 : micros; }
  LocalDateTime LocalTime() override { return host_.LocalTime(); }
  std::optional<int> UtcOffsetMinutes(const LocalDateTime& at) override {
    return host_.UtcOffsetMinutes(at);
  }

 private:
  Clock& host_;
  uint64_t skipped_ = 0;
};

// Runs no program: every start fails.
class NoPrograms : public ProgramRunner {
 public:
  SpawnResult Run(const std::vector<std::string>&) override {
    SpawnResult result;
    result.kind = SpawnResult::Kind::kFailed;
    result.reason = "a preview runs no program";
    return result;
  }
};

// The final screen's text as HeadlessDisplay writes it.
std::string FinalScreenText(const Screen& screen);

// Writes the screen's text to a host descriptor, whole; a reader that has gone away is not an
// error (the host's own: headless_posix.cc, headless_win32.cc). 0, or the errno value of the
// failure (a full disk, a closed descriptor).
int WriteScreenText(int fd, const std::string& text);

}  // namespace zelmor

// The run without a terminal: nothing is drawn while it runs and its final screen's text goes
// to standard output at the end; each byte of standard input is one key press; no mouse and
// no sound.
#pragma once

#include <deque>

#include "platform/host_services.h"
#include "platform/screen.h"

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

 private:
  const Screen& screen_;
  int fd_;
  bool finished_ = false;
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

// The final screen's text as HeadlessDisplay writes it.
std::string FinalScreenText(const Screen& screen);

}  // namespace zelmor

// The screen model on a terminal: the renderer, raw keyboard input with the mouse reports
// parsed out of it, the bell as the speaker, and the terminal modes that every exit path
// (signals included) puts back.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "host/host_services.h"
#include "screen/screen.h"

namespace zelmor {

// True when the locale that the variables name (the first one set of LC_ALL, LC_CTYPE, LANG)
// uses UTF-8.
bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang);
// A line for a terminal that must not steer it: the control bytes (0x00 to 0x1F and 0x7F) as
// "?", and the C1 controls too (on a UTF-8 terminal their two-byte forms, elsewhere the bytes
// 0x80 to 0x9F), since a line on standard error can hold a board's bytes (a path from its
// files, the target of a link in its folders).
std::string TerminalSafeLine(std::string_view line, bool utf8);
// True for a TERM value of a terminal that speaks the xterm mouse protocol.
bool TerminalHasXtermMouse(const char* term);

// The terminal's modes, held process-wide because the signal handlers put them back.
namespace terminal_session {

struct Options {
  int input_fd = -1;   // a terminal to read raw keys from, or -1
  int output_fd = -1;  // the terminal the renderer draws on, or -1
  bool mouse = false;  // ask the output terminal for mouse reports
};

// Takes the terminal: raw, non-echoing input; the drawing modes (cursor hidden, no automatic
// wrap, mouse reports); handlers for SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGTSTP.
void Begin(const Options& options);
// Gives the terminal back for another program's run (which, like a shell's, is the only one
// a Ctrl-C stops), and takes it again.
void Suspend();
void Resume();
// Puts every mode back as it was. Safe to call more than once.
void End();
// True once after the terminal has been taken again (after a stop and continue): the renderer
// then draws everything anew.
bool TakeRedrawRequest();
bool Active();

}  // namespace terminal_session

class TerminalDisplay : public Display {
 public:
  // Draws screen on output_fd, a terminal of rows x columns cells.
  TerminalDisplay(const Screen& screen, Clock& clock, int output_fd, bool utf8, int rows,
                  int columns);

  void Refresh(bool force) override;
  bool FrameDue() const override;
  void Suspend() override;
  void Resume() override;
  void Finish() override;

  // The shortest time between two frames while the program runs.
  static constexpr uint64_t kFrameMicros = 1000000 / 30;

 private:
  void Draw();
  void Write(const std::string& bytes);
  void AppendGlyph(uint8_t ch, std::string* out) const;

  const Screen& screen_;
  Clock& clock_;
  int fd_;
  bool utf8_;
  int rows_, columns_;
  bool broken_ = false;  // the terminal went away: nothing more is written
  bool finished_ = false;
  bool have_frame_ = false;  // shown_ holds what the terminal shows
  bool drawn_once_ = false;
  uint64_t last_frame_micros_ = 0;
  uint64_t shown_version_ = 0;
  std::array<std::array<Cell, Screen::kColumns>, Screen::kRows> shown_{};
};

// Keys and mouse reports from a terminal in raw mode. An escape sequence of a function or
// cursor key is one key press (0, as the extended keys of a PC begin); an SGR mouse report
// ("ESC [ < button ; column ; row M" or "m") changes the mouse state instead.
class TerminalInput : public Keyboard, public MouseDriver {
 public:
  TerminalInput(int input_fd, bool mouse);

  bool KeyWaiting() override;
  std::optional<uint8_t> TakeKey() override;
  bool Present() override { return mouse_; }
  MouseState Read() override;

 private:
  void Pump();
  // Parses pending_; returns false when it ends inside an escape sequence.
  bool Parse(bool flush);
  void MouseReport(std::string_view parameters, char final);

  int fd_;
  bool mouse_;
  bool closed_ = false;
  std::string pending_;
  std::deque<uint8_t> keys_;
  MouseState state_;
};

// The terminal bell at the start of each tone; the caller holds the tone's duration.
class TerminalSpeaker : public Speaker {
 public:
  explicit TerminalSpeaker(int output_fd) : fd_(output_fd) {}
  void Start(int hz, double duration_ticks) override;
  void Stop() override {}

 private:
  int fd_;
};

}  // namespace zelmor

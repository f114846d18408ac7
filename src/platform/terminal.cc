// The terminal: modes taken and given back (also from signal handlers), the renderer that
// moves to each changed cell and never lets the terminal wrap or scroll, raw key input with
// SGR mouse reports, and the bell.
#include "platform/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>

#include "platform/cp437.h"
#include "platform/host_write.h"

namespace zelmor {

bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = nullptr;
  for (const char* candidate : {lc_all, lc_ctype, lang}) {
    if (candidate != nullptr && *candidate != '\0') {
      name = candidate;
      break;
    }
  }
  if (name == nullptr) return false;
  std::string folded;
  for (const char* p = name; *p; ++p)
    if (*p != '-' && *p != '_')
      folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
  return folded.find("utf8") != std::string::npos;
}

std::string TerminalSafeLine(std::string_view line, bool utf8) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    const bool c1_form = utf8 && b == 0xC2 && i + 1 < line.size() &&
                         static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                         static_cast<unsigned char>(line[i + 1]) <= 0x9F;
    if (c1_form) {
      out.push_back('?');
      ++i;
    } else if (b < 0x20 || b == 0x7F || (!utf8 && b >= 0x80 && b <= 0x9F)) {
      out.push_back('?');
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

bool TerminalHasXtermMouse(const char* term) {
  if (term == nullptr) return false;
  std::string_view t(term);
  if (t == "st") return true;
  for (std::string_view prefix :
       {"xterm", "screen", "tmux", "rxvt", "alacritty", "kitty", "foot", "wezterm", "st-", "vte",
        "gnome", "konsole", "putty", "mintty", "iterm", "contour"}) {
    if (t.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

namespace terminal_session {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Fixed storage: the signal handlers read it.
struct Session {
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t suspended = 0;
  volatile sig_atomic_t redraw = 0;
  int input_fd = -1;
  int output_fd = -1;
  bool have_termios = false;
  struct termios saved {};
  struct termios raw {};
  char enter[64] = {};
  size_t enter_length = 0;
  char leave[64] = {};
  size_t leave_length = 0;
  // Cancels a sequence cut short, puts the modes back and leaves the cursor below the screen.
  char leave_on_signal[96] = {};
  size_t leave_on_signal_length = 0;
  bool installed[kSignalCount] = {};
  struct sigaction previous[kSignalCount] = {};
  bool terminate_hooked = false;
  std::terminate_handler previous_terminate = nullptr;
};
Session g_session;

void Copy(char* target, size_t capacity, size_t* length, std::string_view text) {
  *length = std::min(capacity, text.size());
  memcpy(target, text.data(), *length);
}

void TakeModes() {
  if (g_session.have_termios) tcsetattr(g_session.input_fd, TCSANOW, &g_session.raw);
  if (g_session.output_fd >= 0)
    WriteAllToHost(g_session.output_fd, g_session.enter, g_session.enter_length);
}

void GiveModes(bool on_signal) {
  if (g_session.output_fd >= 0) {
    if (on_signal) {
      WriteAllToHost(g_session.output_fd, g_session.leave_on_signal,
                     g_session.leave_on_signal_length);
    } else {
      WriteAllToHost(g_session.output_fd, g_session.leave, g_session.leave_length);
    }
  }
  if (g_session.have_termios) tcsetattr(g_session.input_fd, TCSANOW, &g_session.saved);
}

void OnSignal(int signal_number);

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

void OnSignal(int signal_number) {
  int saved_errno = errno;
  bool ours = g_session.active && !g_session.suspended;
  if (signal_number == SIGTSTP) {
    // Stop with the terminal as it was; take it again when continued.
    if (ours) GiveModes(true);
    signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);  // the stop happens here
    Install(SIGTSTP, OnSignal);
    if (ours) {
      TakeModes();
      g_session.redraw = 1;
    }
    errno = saved_errno;
    return;
  }
  if (ours) GiveModes(true);
  g_session.active = 0;
  // The default action, once this handler returns and the signal is unblocked.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  errno = saved_errno;
}

void OnTerminate() {
  End();
  if (g_session.previous_terminate != nullptr) g_session.previous_terminate();
  std::abort();
}

void EndAtExit() { End(); }

}  // namespace

void Begin(const Options& options) {
  if (g_session.active) return;
  g_session.input_fd = -1;
  g_session.output_fd = -1;
  g_session.have_termios = false;
  if (options.input_fd >= 0 && isatty(options.input_fd) &&
      tcgetattr(options.input_fd, &g_session.saved) == 0) {
    g_session.input_fd = options.input_fd;
    g_session.have_termios = true;
    g_session.raw = g_session.saved;
    // Keys arrive one by one, unechoed, and a read never waits; Ctrl-C still interrupts.
    g_session.raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    g_session.raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    g_session.raw.c_cc[VMIN] = 0;
    g_session.raw.c_cc[VTIME] = 0;
  }
  std::string enter, leave;
  if (options.output_fd >= 0) {
    g_session.output_fd = options.output_fd;
    enter = "\x1b[?25l\x1b[?7l";
    leave = "\x1b[0m";
    if (options.mouse) {
      enter += "\x1b[?1000h\x1b[?1006h";
      leave += "\x1b[?1006l\x1b[?1000l";
    }
    leave += "\x1b[?7h\x1b[?25h";
  }
  Copy(g_session.enter, sizeof g_session.enter, &g_session.enter_length, enter);
  Copy(g_session.leave, sizeof g_session.leave, &g_session.leave_length, leave);
  std::string on_signal = options.output_fd >= 0 ? "\x18\x1b[0m\x1b[25;1H\r\n" + leave : "";
  Copy(g_session.leave_on_signal, sizeof g_session.leave_on_signal,
       &g_session.leave_on_signal_length, on_signal);
  if (!g_session.have_termios && g_session.output_fd < 0) return;

  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    sigaction(kSignals[i], nullptr, &current);
    // A signal the caller ignores (nohup, a background job) stays ignored.
    g_session.installed[i] = current.sa_handler != SIG_IGN;
    g_session.previous[i] = current;
    if (g_session.installed[i]) Install(kSignals[i], OnSignal);
  }
  if (!g_session.terminate_hooked) {
    g_session.terminate_hooked = true;
    g_session.previous_terminate = std::set_terminate(OnTerminate);
    std::atexit(EndAtExit);
  }
  g_session.suspended = 0;
  g_session.redraw = 0;
  g_session.active = 1;
  TakeModes();
}

void Suspend() {
  if (!g_session.active || g_session.suspended) return;
  GiveModes(false);
  // Like a shell waiting for a command: a Ctrl-C stops the other program, not this one.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  g_session.suspended = 1;
}

void Resume() {
  if (!g_session.active || !g_session.suspended) return;
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] != SIGINT && kSignals[i] != SIGQUIT) continue;
    if (g_session.installed[i]) {
      Install(kSignals[i], OnSignal);
    } else {
      sigaction(kSignals[i], &g_session.previous[i], nullptr);
    }
  }
  g_session.suspended = 0;
  TakeModes();
}

void End() {
  if (!g_session.active) return;
  if (!g_session.suspended) GiveModes(false);
  g_session.active = 0;
  g_session.suspended = 0;
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == SIGINT || kSignals[i] == SIGQUIT || g_session.installed[i])
      sigaction(kSignals[i], &g_session.previous[i], nullptr);
  }
}

bool TakeRedrawRequest() {
  if (!g_session.redraw) return false;
  g_session.redraw = 0;
  return true;
}

bool Active() { return g_session.active; }

}  // namespace terminal_session

// ---------------------------------------------------------------------------------------------
// The renderer.

namespace {

// The PC's colour numbers in the order of the terminal's eight base colours.
constexpr int kAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Sgr(const Cell& cell) {
  int fg = cell.fg & 15, bg = cell.bg & 15;
  std::string sgr = "\x1b[0;";
  sgr += std::to_string((fg < 8 ? 30 : 90) + kAnsiColor[fg & 7]);
  sgr += ';';
  sgr += std::to_string((bg < 8 ? 40 : 100) + kAnsiColor[bg & 7]);
  if (cell.blink) sgr += ";5";
  sgr += 'm';
  return sgr;
}

std::string MoveTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

TerminalDisplay::TerminalDisplay(const Screen& screen, Clock& clock, int output_fd, bool utf8,
                                 int rows, int columns)
    : screen_(screen),
      clock_(clock),
      fd_(output_fd),
      utf8_(utf8),
      rows_(std::max(1, rows)),
      columns_(std::max(1, columns)) {}

void TerminalDisplay::AppendGlyph(uint8_t ch, std::string* out) const {
  if (utf8_) {
    AppendCp437AsUtf8(ch, out);
  } else if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch <= 0x9F)) {
    // A control byte would steer the terminal instead of showing a character; on an 8-bit
    // terminal 0x80 to 0x9F are controls too (0x9B starts a command as ESC [ does).
    out->push_back(ch == 0 ? ' ' : '?');
  } else {
    out->push_back(static_cast<char>(ch));
  }
}

void TerminalDisplay::Write(const std::string& bytes) {
  if (broken_ || bytes.empty()) return;
  if (!WriteAllToHost(fd_, bytes.data(), bytes.size())) broken_ = true;
}

void TerminalDisplay::Draw() {
  std::string out;
  if (!have_frame_) out = "\x1b[0m\x1b[H\x1b[2J";
  int at_row = -1, at_column = -1;
  std::string sgr;
  int last_row = std::min(Screen::kRows, rows_);
  int last_column = std::min(Screen::kColumns, columns_);
  for (int r = 1; r <= last_row; ++r) {
    for (int c = 1; c <= last_column; ++c) {
      const Cell& cell = screen_.At(r, c);
      Cell& shown = shown_[r - 1][c - 1];
      if (have_frame_ && shown == cell) continue;
      if (r != at_row || c != at_column) out += MoveTo(r, c);
      std::string cell_sgr = Sgr(cell);
      if (cell_sgr != sgr) {
        out += cell_sgr;
        sgr = cell_sgr;
      }
      AppendGlyph(cell.ch, &out);
      shown = cell;
      // Automatic wrap is off: on the last column the cursor stays where it is, so the next
      // cell always gets a move of its own.
      at_row = c < columns_ ? r : -1;
      at_column = c + 1;
    }
  }
  have_frame_ = true;
  drawn_once_ = true;
  shown_version_ = screen_.version();
  last_frame_micros_ = clock_.Micros();
  Write(out);
}

void TerminalDisplay::Refresh(bool force) {
  if (broken_ || finished_) return;
  if (terminal_session::TakeRedrawRequest()) have_frame_ = false;
  if (!force && drawn_once_ && clock_.Micros() - last_frame_micros_ < kFrameMicros) return;
  if (have_frame_ && screen_.version() == shown_version_) return;
  Draw();
}

bool TerminalDisplay::FrameDue() const {
  if (broken_ || finished_) return false;
  if (!drawn_once_) return true;
  // The walk asks once a record, millions of times a second: reading the clock each time would
  // cost more than the records. Every kFrameDueCalls-th question reads it, a few microseconds
  // apart, far below a frame's time.
  if (++frame_due_calls_ % kFrameDueCalls != 0) return false;
  return clock_.Micros() - last_frame_micros_ >= kFrameMicros;
}

void TerminalDisplay::Suspend() {
  if (finished_) return;
  Refresh(true);
  // The other program writes where the screen's cursor stands.
  Write("\x1b[0m" +
        MoveTo(std::min(screen_.cursor_row(), rows_), std::min(screen_.cursor_column(), columns_)));
  terminal_session::Suspend();
}

void TerminalDisplay::Resume() {
  if (finished_) return;
  terminal_session::Resume();
  have_frame_ = false;
  Draw();
}

void TerminalDisplay::Finish() {
  if (finished_) return;
  if (terminal_session::TakeRedrawRequest()) have_frame_ = false;
  Draw();
  finished_ = true;
  // The cursor stays where the final screen leaves it, as on DOS: below the last line a stop
  // or a complete pass printed, on row 23 after an ErrorBox or a give-up. A cursor past the
  // end of the last row the terminal shows scrolls it by one line, as a prompt would.
  int row = screen_.cursor_row(), column = screen_.cursor_column();
  if (screen_.wrap_pending()) {
    ++row;
    column = 1;
  }
  std::string out = "\x1b[0m";
  const int last_row = std::min(Screen::kRows, rows_);
  if (row <= last_row) {
    out += MoveTo(row, std::min(column, columns_));
  } else {
    out += MoveTo(last_row, 1) + "\r\n";
  }
  Write(out);
}

// ---------------------------------------------------------------------------------------------
// Keys and the mouse.

TerminalInput::TerminalInput(int input_fd, bool mouse) : fd_(input_fd), mouse_(mouse) {}

void TerminalInput::Pump() {
  auto read_available = [this](int timeout_ms) {
    while (!closed_) {
      struct pollfd p = {fd_, POLLIN, 0};
      int ready = poll(&p, 1, timeout_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      char buffer[256];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        pending_.append(buffer, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < sizeof buffer) return;
        timeout_ms = 0;
      } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
      } else {
        closed_ = true;  // end of input, or the terminal hung up
      }
    }
  };
  read_available(0);
  if (Parse(false)) return;
  // An escape sequence is cut short: its rest follows at once, or the escape was a key.
  read_available(30);
  Parse(true);
}

bool TerminalInput::Parse(bool flush) {
  size_t pos = 0;
  bool complete = true;
  while (pos < pending_.size()) {
    uint8_t b = static_cast<uint8_t>(pending_[pos]);
    if (b != 0x1B) {
      keys_.push_back(b);
      ++pos;
      continue;
    }
    if (pos + 1 >= pending_.size()) {
      if (!flush) {
        complete = false;
        break;
      }
      keys_.push_back(0x1B);
      ++pos;
      continue;
    }
    char next = pending_[pos + 1];
    if (next == '[') {
      size_t end = pos + 2;
      while (end < pending_.size() && pending_[end] >= 0x30 && pending_[end] <= 0x3F) ++end;
      while (end < pending_.size() && pending_[end] >= 0x20 && pending_[end] <= 0x2F) ++end;
      if (end >= pending_.size()) {
        if (!flush) {
          complete = false;
          break;
        }
        keys_.push_back(0x1B);
        ++pos;
        continue;
      }
      char final = pending_[end];
      std::string_view parameters(pending_.data() + pos + 2, end - pos - 2);
      if (!parameters.empty() && parameters[0] == '<' && (final == 'M' || final == 'm')) {
        MouseReport(parameters.substr(1), final);
      } else {
        keys_.push_back(0);  // a cursor or function key
      }
      pos = end + 1;
    } else if (next == 'O') {
      if (pos + 2 >= pending_.size()) {
        if (!flush) {
          complete = false;
          break;
        }
        keys_.push_back(0x1B);
        ++pos;
        continue;
      }
      keys_.push_back(0);
      pos += 3;
    } else {
      keys_.push_back(0x1B);
      ++pos;
    }
  }
  pending_.erase(0, pos);
  return complete;
}

void TerminalInput::MouseReport(std::string_view parameters, char final) {
  int values[3] = {0, 0, 0};
  int index = 0;
  for (char c : parameters) {
    if (c == ';') {
      if (++index >= 3) return;
    } else if (c >= '0' && c <= '9') {
      values[index] = std::min(values[index] * 10 + (c - '0'), 100000);
    } else {
      return;
    }
  }
  if (index != 2) return;
  int button = values[0];
  state_.column = std::clamp(values[1], 1, Screen::kColumns);
  state_.row = std::clamp(values[2], 1, Screen::kRows);
  if ((button & 64) != 0 || (button & 32) != 0) return;  // the wheel, or a move
  bool pressed = final == 'M';
  if ((button & 3) == 0) state_.left = pressed;
  if ((button & 3) == 2) state_.right = pressed;
}

bool TerminalInput::KeyWaiting() {
  Pump();
  return !keys_.empty();
}

std::optional<uint8_t> TerminalInput::TakeKey() {
  Pump();
  if (keys_.empty()) return std::nullopt;
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

MouseState TerminalInput::Read() {
  Pump();
  return state_;
}

void TerminalSpeaker::Start(int hz, double duration_ticks) {
  if (hz <= 0 || duration_ticks <= 0 || fd_ < 0) return;
  WriteAllToHost(fd_, "\a", 1);
}

}  // namespace zelmor

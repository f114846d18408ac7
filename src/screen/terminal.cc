// The terminal: the renderer that moves to each changed cell and never lets the terminal wrap
// or scroll, and raw key input with SGR mouse reports, parsed from the key bytes the host gives.
// The host's side (the modes, reading the keys, the bell) is in terminal_posix.cc and
// terminal_win32.cc.
#include "screen/terminal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "host/host_write.h"
#include "text/cp437.h"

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
  // The walk asks after each changed record and after each run of records it passes over
  // (at most a block of them), so one clock read per question stays far below the walk's cost.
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

}  // namespace zelmor

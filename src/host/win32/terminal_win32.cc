// The Windows console: its modes taken and given back (also on Ctrl-C, Ctrl-Break and the
// console's closing), whole writes to it, key and mouse events read without waiting
// (ReadConsoleInputW), tones with Beep, and the cell renderer for consoles without VT
// sequences.
#include "host/win32/terminal_win32.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "host/host_write.h"
#include "host/win32/win32_text.h"
#include "screen/terminal.h"
#include "text/cp437.h"

namespace zelmor {

namespace {

// A negative descriptor gives the same INVALID_HANDLE_VALUE that _get_osfhandle returns for a bad
// one, so callers test for one value. The descriptor still owns the handle; nobody here closes it.
HANDLE HandleOf(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

bool ConsoleTakesVtSequences(int output_fd) {
  HANDLE h = HandleOf(output_fd);
  DWORD mode = 0;
  // GetConsoleMode fails for a file or pipe, so redirected output counts as taking no sequences.
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
  if (!SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return false;
  // The flags were set only to see whether the console accepts them; the session turns them on
  // later, in TakeModes.
  SetConsoleMode(h, mode);
  return true;
}

namespace terminal_session {

namespace {

// One per process, because the control, terminate and exit handlers receive no pointer to a
// session. Whoever swaps active from 1 to 0 gives the modes back, so that happens once even when a
// console event and End() coincide; Windows runs the event handler on a thread of its own.
struct Session {
  volatile LONG active = 0;
  volatile LONG suspended = 0;
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  // Set only when GetConsoleMode succeeded, so a redirected handle is never given console modes.
  bool have_input_mode = false;
  bool have_output_mode = false;
  DWORD saved_input = 0, raw_input = 0;
  DWORD saved_output = 0, drawing_output = 0;
  UINT saved_code_page = 0;
  std::string enter, leave, leave_on_signal;
  bool handler_installed = false;
  bool terminate_hooked = false;
  std::terminate_handler previous_terminate = nullptr;
};
Session g_session;

void Send(const std::string& bytes) {
  if (g_session.output == INVALID_HANDLE_VALUE || bytes.empty()) return;
  DWORD written = 0;
  WriteFile(g_session.output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The output mode comes before the enter string: without VT processing its escape bytes would show
// as characters.
void TakeModes() {
  if (g_session.have_input_mode) SetConsoleMode(g_session.input, g_session.raw_input);
  if (g_session.have_output_mode) {
    SetConsoleMode(g_session.output, g_session.drawing_output);
    SetConsoleOutputCP(CP_UTF8);
  }
  Send(g_session.enter);
}

// The reverse order of TakeModes: the leave string needs VT processing still on, so the saved
// modes follow it.
void GiveModes(bool on_signal) {
  Send(on_signal ? g_session.leave_on_signal : g_session.leave);
  if (g_session.have_output_mode) {
    SetConsoleMode(g_session.output, g_session.saved_output);
    if (g_session.saved_code_page != 0) SetConsoleOutputCP(g_session.saved_code_page);
  }
  if (g_session.have_input_mode) SetConsoleMode(g_session.input, g_session.saved_input);
}

// Ctrl-C, Ctrl-Break and the console's closing end the run as a signal does on POSIX: the
// console is put back, then Windows ends the process. While another program runs, that
// program alone is stopped, as by a shell.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // TRUE stops the search for a handler, so the default one does not end this process.
  if (g_session.suspended) return TRUE;
  if (InterlockedExchange(&g_session.active, 0)) GiveModes(true);
  return FALSE;
}

// The console is restored first, so that whatever the previous handler prints is readable. A
// terminate handler must not return, hence the abort.
void OnTerminate() {
  End();
  if (g_session.previous_terminate != nullptr) g_session.previous_terminate();
  std::abort();
}

void EndAtExit() { End(); }

}  // namespace

// A second call while active does nothing; it would save the drawing modes as the ones to restore.
// When neither handle is a console, active stays 0 and Suspend, Resume and End do nothing.
void Begin(const Options& options) {
  if (g_session.active) return;
  g_session.input = HandleOf(options.input_fd);
  g_session.output = HandleOf(options.output_fd);
  g_session.have_input_mode = g_session.input != INVALID_HANDLE_VALUE &&
                              GetConsoleMode(g_session.input, &g_session.saved_input);
  g_session.have_output_mode = g_session.output != INVALID_HANDLE_VALUE &&
                               GetConsoleMode(g_session.output, &g_session.saved_output);
  if (g_session.have_input_mode) {
    // Keys arrive one by one, unechoed; Ctrl-C still interrupts; mouse events when wanted, with
    // quick-edit selection off so that the clicks reach the program.
    g_session.raw_input = ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS;
    if (options.mouse) g_session.raw_input |= ENABLE_MOUSE_INPUT;
  }
  if (g_session.have_output_mode) {
    g_session.drawing_output = g_session.saved_output | ENABLE_PROCESSED_OUTPUT |
                               ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
    g_session.saved_code_page = GetConsoleOutputCP();
    if (!ConsoleTakesVtSequences(options.output_fd)) {
      // Equal modes leave the three strings below empty, so no escape bytes reach such a console.
      g_session.drawing_output = g_session.saved_output;  // the cell renderer draws
    }
  }
  g_session.enter.clear();
  g_session.leave.clear();
  g_session.leave_on_signal.clear();
  if (g_session.have_output_mode && g_session.drawing_output != g_session.saved_output) {
    // Hides the cursor and turns off wrapping at the right edge; leave undoes both and resets the
    // colours.
    g_session.enter = "\x1b[?25l\x1b[?7l";
    g_session.leave = "\x1b[0m\x1b[?7h\x1b[?25h";
    // A signal can cut a sequence short: \x18 cancels it, then the cursor moves to row 25 and a
    // new line, clear of the frame.
    g_session.leave_on_signal = "\x18\x1b[0m\x1b[25;1H\r\n" + g_session.leave;
  }
  if (!g_session.have_input_mode && !g_session.have_output_mode) return;
  if (!g_session.handler_installed) {
    g_session.handler_installed = true;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  }
  // Hooked once per process: a second set_terminate would return OnTerminate itself as the
  // previous handler, and it would call itself without end.
  if (!g_session.terminate_hooked) {
    g_session.terminate_hooked = true;
    g_session.previous_terminate = std::set_terminate(OnTerminate);
    std::atexit(EndAtExit);
  }
  g_session.suspended = 0;
  // Set before the modes change, so that a Ctrl-C during TakeModes still puts the console back.
  g_session.active = 1;
  TakeModes();
}

void Suspend() {
  if (!g_session.active || g_session.suspended) return;
  GiveModes(false);
  g_session.suspended = 1;
}

void Resume() {
  if (!g_session.active || !g_session.suspended) return;
  g_session.suspended = 0;
  TakeModes();
}

void End() {
  if (!InterlockedExchange(&g_session.active, 0)) return;
  // After Suspend the console already has its saved modes.
  if (!g_session.suspended) GiveModes(false);
  g_session.suspended = 0;
}

// A console is never stopped and continued.
bool TakeRedrawRequest() { return false; }

bool Active() { return g_session.active != 0; }

}  // namespace terminal_session

// ---------------------------------------------------------------------------------------------
// Keys and the mouse from the console's input events.

namespace {

// These keys arrive with no character, just as cursor keys do; unfiltered, pressing Shift would
// queue a 0.
bool IsModifierKey(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL ||
         key == VK_NUMLOCK || key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN ||
         key == VK_LSHIFT || key == VK_RSHIFT || key == VK_LCONTROL || key == VK_RCONTROL ||
         key == VK_LMENU || key == VK_RMENU;
}

}  // namespace

void TerminalInput::Pump() {
  HANDLE h = HandleOf(fd_);
  while (!closed_) {
    DWORD waiting = 0;
    // ReadConsoleInputW waits when nothing is queued, so the count is asked first. A failure
    // closes the input for good.
    if (!GetNumberOfConsoleInputEvents(h, &waiting)) {
      closed_ = true;
      return;
    }
    if (waiting == 0) return;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputW(h, records, 64, &got)) {
      closed_ = true;
      return;
    }
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& r = records[i];
      if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown) {
        const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
        WORD repeat = std::max<WORD>(1, k.wRepeatCount);
        std::optional<uint8_t> key;
        if (k.uChar.UnicodeChar != 0) {
          std::string cp437 = HostTextToCp437(WideToUtf8(std::wstring(1, k.uChar.UnicodeChar)));
          // A character is queued only if it converts to exactly one byte, as é does to 0x82;
          // others are dropped.
          if (cp437.size() == 1) key = static_cast<uint8_t>(cp437[0]);
        } else if (!IsModifierKey(k.wVirtualKeyCode)) {
          key = 0;  // a cursor or function key, as the extended keys of a PC begin
        }
        // Tests whether a key is present, not its value, so the 0 of a function key is queued too.
        if (key)
          for (WORD n = 0; n < repeat; ++n) keys_.push_back(*key);
      } else if (r.EventType == MOUSE_EVENT && mouse_) {
        const MOUSE_EVENT_RECORD& m = r.Event.MouseEvent;
        // In wheel events the high word of dwButtonState holds the wheel's movement, and no click
        // is meant.
        if ((m.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) != 0) continue;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        SHORT top = 0, left = 0;
        if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
          top = info.srWindow.Top;
          left = info.srWindow.Left;
        }
        // Mouse positions count from the buffer's top, rows here from the window's, starting at 1:
        // with Top 100, Y 104 is row 5. Positions beyond the screen go to its nearest edge.
        state_.row = std::clamp(m.dwMousePosition.Y - top + 1, 1, Screen::kRows);
        state_.column = std::clamp(m.dwMousePosition.X - left + 1, 1, Screen::kColumns);
        state_.left = (m.dwButtonState & FROM_LEFT_1ST_BUTTON_PRESSED) != 0;
        state_.right = (m.dwButtonState & RIGHTMOST_BUTTON_PRESSED) != 0;
      }
    }
  }
}

// The tone sounds for its whole duration while the caller holds it; Beep itself waits, so it
// sounds beside the program.
void TerminalSpeaker::Start(int hz, double duration_ticks) {
  // Beep accepts 37 to 32767 Hz.
  if (hz < 37 || hz > 32767 || duration_ticks <= 0) return;
  DWORD ms = static_cast<DWORD>(MicrosForTicks(duration_ticks) / 1000);
  if (ms == 0) return;
  std::thread([hz, ms] { Beep(static_cast<DWORD>(hz), ms); }).detach();
}

// ---------------------------------------------------------------------------------------------
// The cell renderer.

unsigned short ConsoleAttribute(const Cell& cell) {
  // Foreground in the low four bits, background in the next four: 14 on 1 gives 0x1E.
  return static_cast<unsigned short>((cell.fg & 15) | ((cell.bg & 15) << 4));
}

ConsoleCellDisplay::ConsoleCellDisplay(const Screen& screen, Clock& clock, int output_fd)
    : screen_(screen), clock_(clock), fd_(output_fd) {}

void ConsoleCellDisplay::Draw() {
  HANDLE h = HandleOf(fd_);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // Nothing is recorded as shown, so a later Refresh tries again.
  if (!GetConsoleScreenBufferInfo(h, &info)) return;
  CHAR_INFO cells[Screen::kRows * Screen::kColumns];
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kColumns; ++c) {
      const Cell& cell = screen_.At(r, c);
      CHAR_INFO& out = cells[(r - 1) * Screen::kColumns + (c - 1)];
      out.Char.UnicodeChar = static_cast<WCHAR>(Cp437CodePoint(cell.ch));
      out.Attributes = ConsoleAttribute(cell);
    }
  }
  // The rectangle includes its last row and column, hence the - 1, and starts at the visible
  // window, which may be scrolled down the buffer.
  SMALL_RECT area{info.srWindow.Left, info.srWindow.Top,
                  static_cast<SHORT>(info.srWindow.Left + Screen::kColumns - 1),
                  static_cast<SHORT>(info.srWindow.Top + Screen::kRows - 1)};
  WriteConsoleOutputW(h, cells, COORD{Screen::kColumns, Screen::kRows}, COORD{0, 0}, &area);
  COORD cursor{static_cast<SHORT>(info.srWindow.Left + screen_.cursor_column() - 1),
               static_cast<SHORT>(info.srWindow.Top + screen_.cursor_row() - 1)};
  SetConsoleCursorPosition(h, cursor);
  drawn_once_ = true;
  shown_version_ = screen_.version();
  last_frame_micros_ = clock_.Micros();
}

// At most one frame per 33333 microseconds; a change that comes sooner waits for a later call.
// Forcing skips this limit but not the version check, so an unchanged screen is not redrawn.
void ConsoleCellDisplay::Refresh(bool force) {
  if (finished_) return;
  if (!force && drawn_once_ && clock_.Micros() - last_frame_micros_ < 1000000 / 30) return;
  if (drawn_once_ && screen_.version() == shown_version_) return;
  Draw();
}

// Shows changes the frame limit was still holding back.
void ConsoleCellDisplay::Suspend() {
  if (!finished_) Refresh(true);
}

void ConsoleCellDisplay::Resume() {
  // Draws even at an unchanged version, since another program may have written over the window.
  if (!finished_) Draw();
}

// The final frame stays; the cursor goes below its last row with content.
void ConsoleCellDisplay::Finish() {
  if (finished_) return;
  Draw();
  finished_ = true;
  int last = Screen::kRows;
  while (last >= 1 && screen_.RowText(last).empty()) --last;
  HANDLE h = HandleOf(fd_);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(h, &info)) return;
  // last counts from 1 and the offset from 0, so last itself names the row below: 10 gives the
  // eleventh. A blank screen gives the top row, a full one stays on the last.
  SetConsoleCursorPosition(
      h, COORD{info.srWindow.Left,
               static_cast<SHORT>(info.srWindow.Top + std::min(last, Screen::kRows - 1))});
}

}  // namespace zelmor

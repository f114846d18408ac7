// The terminal on a POSIX host: its modes taken and given back (also from signal handlers),
// raw key bytes read without waiting, and the bell.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "host/host_write.h"
#include "screen/terminal.h"

namespace zelmor {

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

void TerminalSpeaker::Start(int hz, double duration_ticks) {
  if (hz <= 0 || duration_ticks <= 0 || fd_ < 0) return;
  WriteAllToHost(fd_, "\a", 1);
}

}  // namespace zelmor

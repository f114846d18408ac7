// SIGTERM, SIGINT and SIGHUP for a run without a terminal: the first asks the run to stop at its
// next record boundary; a second of the same kind ends the process at once, as by default.
#include <signal.h>

#include "host/posix/host_posix.h"

namespace zelmor {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t g_pending = 0;

void OnStopSignal(int signal_number) {
  if (g_pending != 0) {
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  g_pending = signal_number;
}

}  // namespace

void PosixStopRequests::Install() {
  for (int signal_number : kStopSignals) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    // A signal the caller ignores (nohup) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }
}

int PosixStopRequests::Pending() { return g_pending; }

}  // namespace zelmor

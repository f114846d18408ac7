// Ctrl-C, Ctrl-Break and the closing of the console for a run without a console of its own: the
// first asks the run to stop at its next record boundary (as SIGINT, or SIGHUP for a close); a
// second Ctrl-C or Ctrl-Break ends the process at once, as by default.
#include <windows.h>

#include <atomic>

#include "host/win32/host_win32.h"

namespace zelmor {

namespace {

std::atomic<int> g_pending{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int signal_number = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 2 : 1;
  if (g_pending.load() != 0) return FALSE;  // the default handler ends the process
  g_pending.store(signal_number);
  return TRUE;
}

}  // namespace

void Win32StopRequests::Install() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int Win32StopRequests::Pending() { return g_pending.load(); }

}  // namespace zelmor

// Ctrl-C and Ctrl-Break for a run without a console of its own: the first asks the run to stop at
// its next record boundary (as SIGINT does on POSIX); a second ends the process at once, as by
// default. The closing of a console is left to the default: Windows ends the process as soon as
// a handler returns from it, long before any record boundary.
#include <windows.h>

#include <atomic>

#include "host/win32/host_win32.h"

namespace zelmor {

namespace {

std::atomic<int> g_pending{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (g_pending.load() != 0) return FALSE;  // the default handler ends the process
  g_pending.store(2);
  return TRUE;
}

}  // namespace

void Win32StopRequests::Install() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int Win32StopRequests::Pending() { return g_pending.load(); }

}  // namespace zelmor

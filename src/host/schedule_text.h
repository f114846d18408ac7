// How this host runs a pass on a schedule, as lines for the sysop to copy: on POSIX a crontab
// line and the lines of the systemd units to change, on Windows a Task Scheduler command.
// Implemented in schedule_posix.cc and schedule_win32.cc.
#pragma once

#include <string>
#include <vector>

namespace zelmor {

struct ScheduleRequest {
  std::string board_folder;  // host folder a pass starts in (a drive's root)
  std::string drive_map;     // QUORVAN_DRIVES
  std::string home;          // QUORVAN, a DOS path
  std::string argument;      // the pass's argument ("@RULES.TXT")
  std::string error_log;     // host path of QUORVAN.ERR
  std::string account;       // the account that owns the board's files ("" when unknown)
};

// The environment lines of an interactive session: a shell's, on this host.
std::vector<std::string> SessionLines(const ScheduleRequest& request);
// The lines that schedule a nightly pass, with a line of text before each group.
std::vector<std::string> ScheduleLines(const ScheduleRequest& request);

// A text quoted for this host's command interpreter.
std::string QuoteForShell(const std::string& text);

}  // namespace zelmor

// A nightly pass on a Windows host: a Task Scheduler task that runs a batch file.
#include <string>
#include <vector>

#include "host/schedule_text.h"

namespace zelmor {

std::string QuoteForShell(const std::string& text) {
  if (!text.empty() && text.find_first_of(" \t&|<>^\"%") == std::string::npos) return text;
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

std::vector<std::string> SessionLines(const ScheduleRequest& r) {
  return {"cd /d " + QuoteForShell(r.board_folder), "set \"QUORVAN_DRIVES=" + r.drive_map + "\"",
          "set \"QUORVAN=" + r.home + "\""};
}

std::vector<std::string> ScheduleLines(const ScheduleRequest& r) {
  std::vector<std::string> lines;
  lines.push_back("A nightly pass from Task Scheduler: put these lines in a batch file,");
  lines.push_back("for example " + r.board_folder + "\\ZELMOR-PASS.BAT:");
  for (const std::string& line : SessionLines(r)) lines.push_back("  " + line);
  // The strict exit codes, so that a stop that made no pass is not the task's success.
  lines.push_back("  set ZELMOR_STRICT_EXIT=1");
  lines.push_back("  zelmor.exe " + r.argument + " >> zelmor.log 2>&1");
  lines.push_back("and schedule it at 04:30 every night:");
  lines.push_back("  schtasks /Create /TN Zelmor /SC DAILY /ST 04:30 /TR " +
                  QuoteForShell(r.board_folder + "\\ZELMOR-PASS.BAT"));
  return lines;
}

}  // namespace zelmor

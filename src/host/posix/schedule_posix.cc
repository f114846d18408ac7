// A nightly pass on a POSIX host: a crontab line, or the zelmor.service lines for the board.
#include <string>
#include <vector>

#include "host/schedule_text.h"

namespace zelmor {

namespace {

// cron reads "%" as a line end: written as "\%" it stays a percent sign.
std::string ForCron(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '%') out += '\\';
    out += ch;
  }
  return out;
}

// systemd takes "%" as a specifier and "\" as an escape inside a quoted value.
std::string ForUnit(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '%') {
      out += "%%";
    } else if (ch == '\\' || ch == '"') {
      out += '\\';
      out += ch;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Prefix(const ScheduleRequest& r) {
  // The strict exit codes, so that a stop that made no pass is not logged as a success.
  return "cd " + QuoteForShell(r.board_folder) +
         " && QUORVAN_DRIVES=" + QuoteForShell(r.drive_map) + " QUORVAN=" + QuoteForShell(r.home) +
         " ZELMOR_STRICT_EXIT=1";
}

}  // namespace

std::string QuoteForShell(const std::string& text) {
  bool plain = !text.empty();
  for (char ch : text) {
    const bool safe = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                      (ch >= '0' && ch <= '9') || ch == '/' || ch == '.' || ch == '_' ||
                      ch == '-' || ch == '=' || ch == ':' || ch == '@' || ch == ',';
    if (!safe) plain = false;
  }
  if (plain) return text;
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') {
      out += "'\\''";
    } else {
      out += ch;
    }
  }
  return out + "'";
}

std::vector<std::string> SessionLines(const ScheduleRequest& r) {
  return {
      "cd " + QuoteForShell(r.board_folder),
      "export QUORVAN_DRIVES=" + QuoteForShell(r.drive_map) + " QUORVAN=" + QuoteForShell(r.home)};
}

std::vector<std::string> ScheduleLines(const ScheduleRequest& r) {
  std::vector<std::string> lines;
  lines.push_back("A nightly pass from cron (crontab -e as " +
                  (r.account.empty() ? std::string("the board's account") : r.account) + "):");
  lines.push_back("  30 4 * * *  " +
                  ForCron(Prefix(r) + " zelmor-event --log \"$HOME/zelmor.log\" --error-log " +
                          QuoteForShell(r.error_log) + " " + QuoteForShell(r.argument)));
  lines.push_back(
      "Or from systemd: copy zelmor.service and zelmor.timer from "
      "/usr/share/doc/zelmor/examples");
  lines.push_back("to /etc/systemd/system, set these lines in zelmor.service, then");
  lines.push_back("`systemctl enable --now zelmor.timer`:");
  lines.push_back("  RequiresMountsFor=" + r.board_folder);
  if (!r.account.empty()) {
    lines.push_back("  User=" + r.account);
    lines.push_back("  Group=" + r.account);
  }
  lines.push_back("  WorkingDirectory=" + r.board_folder);
  lines.push_back("  Environment=\"QUORVAN_DRIVES=" + ForUnit(r.drive_map) + "\"");
  lines.push_back("  Environment=\"QUORVAN=" + ForUnit(r.home) + "\"");
  lines.push_back("  ReadWritePaths=" + r.board_folder);
  lines.push_back(
      "  ExecStart=/usr/bin/zelmor-event --log /var/log/zelmor/zelmor-event.log "
      "--error-log \"" +
      ForUnit(r.error_log) + "\" \"" + ForUnit(r.argument) + "\"");
  return lines;
}

}  // namespace zelmor

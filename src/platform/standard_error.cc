/*
 * Builds text for standard error but writes nothing itself: the caller does the output, says
 * whether a terminal receives it, and adds any line end.
 */
#include "platform/standard_error.h"

#include "screen/terminal.h"

namespace zelmor {

std::string ForStandardError(const std::string& line, bool terminal, bool utf8) {
  return terminal ? TerminalSafeLine(line, utf8) : line;
}

std::string CurrentDirectoryOnNoDriveLine(const std::string& current_directory) {
  return "Zelmor: the current directory " + current_directory +
         " lies on no drive of QUORVAN_DRIVES, so a path without a drive letter is a host path; "
         "start in the board's drive.";
}

}  // namespace zelmor

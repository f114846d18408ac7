// The lines both hosts write on standard error about their own set-up, and the form any line
// takes there on a terminal or console. Host-neutral: each host decides only whether standard
// error is a terminal and how its text is encoded.
#pragma once

#include <string>

namespace zelmor {

// A line for standard error. On a terminal its control bytes show as "?" (TerminalSafeLine),
// since a line can hold a board's bytes; a log or a pipe gets it as it is.
std::string ForStandardError(const std::string& line, bool terminal, bool utf8);

// Drives are mapped, yet the current directory lies on none of them: the current drive is then
// the host's root, and a path without a drive letter in a board file names a host file.
std::string CurrentDirectoryOnNoDriveLine(const std::string& current_directory);

}  // namespace zelmor

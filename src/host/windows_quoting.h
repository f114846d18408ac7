// The command line a Windows program receives for an argument vector: quoted so that the
// C runtime's start-up splits it back into exactly those arguments. Host-neutral, so both hosts
// test it.
#pragma once

#include <string>
#include <vector>

namespace zelmor {

// argv[0] is the program's path (quoted when it holds a blank; it cannot hold a quote); each
// further argument is quoted when it is empty or holds a blank, a tab or a quote, with the
// backslashes before a quote (and before the closing quote) doubled. No shell reads the line,
// so %, ^ and & mean nothing.
std::string WindowsCommandLine(const std::vector<std::string>& argv);

// The C runtime's start-up split of a command line (the inverse, for the tests and for the
// stand-in's own check).
std::vector<std::string> SplitWindowsCommandLine(const std::string& line);

}  // namespace zelmor

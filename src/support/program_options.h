// The command lines of the programs besides zelmor (whose DOS command tail is read by hand),
// read with CLI11: options in any position, -h/--help and -V/--version for every program, and
// one line on standard error for a command line that is not understood.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zelmor {

struct ProgramCommandLine {
  enum Outcome { kRun, kHelp, kVersion, kNotUnderstood };
  Outcome outcome = kRun;
  std::string program;
  std::string why;  // for kNotUnderstood
};

// Adds -h/--help and -V/--version to app and reads args (after the program name) with it. A
// word that begins with "-" and a digit (a rule such as -5:10:20) is an argument, not an
// option; so is every word after "--".
ProgramCommandLine ParseProgramCommandLine(CLI::App& app, const std::string& program,
                                           const std::vector<std::string>& args);

// The exit code of an outcome other than kRun: the help or the version on standard output (0),
// or "<program>: <why>; see <program> --help" on standard error (2).
int AnswerProgramCommandLine(const ProgramCommandLine& line, const char* help);

inline constexpr int kCommandLineNotUnderstood = 2;

}  // namespace zelmor

// The options every program of the package answers before it reads anything else: --help and
// --version, printed at once on standard output, with exit code 0 (1 when standard output
// cannot take them). No board file, no terminal mode and no wait is touched.
#pragma once

#include <string_view>

namespace zelmor {

// The package's version, the one the build is given (the CMake project version).
std::string_view PackageVersion();

enum class StandardOption { kNone, kHelp, kVersion };

// The standard option the first argument names, or kNone. Only the first argument counts: the
// programs' own arguments never begin with "--help" or "--version" (a rule cannot begin with
// "--", a number never does).
StandardOption FindStandardOption(int argc, char** argv);

// Prints the help text, or "<program> <version>" and a line naming the package, on standard
// output; the exit code.
int AnswerStandardOption(StandardOption option, std::string_view program, std::string_view help);

}  // namespace zelmor

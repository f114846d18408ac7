// The command line (the CommandTail into three RuleFields, or the usage outcome), the number
// reader, the usage screen and the "Press a key to continue" countdown.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "run/run_state.h"

namespace zelmor {

using RuleFields = std::array<std::string, 3>;

// The text after the program name: leading blanks removed, a to z upper-cased.
std::string CommandTail(Run& run);

// The number the text begins with (blanks skipped anywhere, &H hexadecimal, &O or & octal,
// sign, decimal point, exponent with E or D); 0 when it does not begin with one.
double NumericValue(std::string_view text);

// True with the three RuleFields; false for the usage outcome.
bool ReadCommandLine(Run& run, RuleFields* fields);

void ShowUsage(Run& run);
void KeyCountdown(Run& run);

}  // namespace zelmor

// The command line (the CommandTail into three RuleFields, or the usage outcome) and the usage
// screen.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "enforce/rule_list.h"
#include "foundation/run_state.h"

namespace zelmor {

// The text after the program name: leading blanks removed, a to z upper-cased.
std::string CommandTail(Run& run);

// True with the three RuleFields; false for the usage outcome (fields then holds what was read).
bool ReadCommandLine(Run& run, RuleFields* fields);

void ShowUsage(Run& run);

}  // namespace zelmor

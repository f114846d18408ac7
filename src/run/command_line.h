// The command line (the CommandTail into three RuleFields, or the usage outcome) and the usage
// screen.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "enforce/rule_list.h"
#include "foundation/run_state.h"

namespace zelmor {

// The text after the program name: leading blanks removed, a to z upper-cased.
std::string CommandTail(Run& run);

// The words of a command tail that are options, never part of a rule: a word (blank-separated)
// that begins with "--", or with "-" and a letter. A rule can begin with "-" and a digit
// (-5:10:20) and keeps the DOS reading; a "-" word after the rule is never read into its last
// number.
struct TailOptions {
  bool help = false;     // --help or -h
  bool version = false;  // --version or -V
  bool dry_run = false;  // --dry-run or -n: the preview runs instead of the pass
  std::string refused;   // the first option word that names none of these
  std::string rest;      // the tail without the option words, joined by single blanks
};
TailOptions ReadTailOptions(const std::vector<std::string>& args);

// True with the three RuleFields; false for the usage outcome (fields then holds what was read).
bool ReadCommandLine(Run& run, RuleFields* fields);

void ShowUsage(Run& run);

}  // namespace zelmor

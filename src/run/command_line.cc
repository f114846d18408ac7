// STUB: replaced by the run control work.
#include "run/command_line.h"
namespace zelmor {
std::string CommandTail(Run&) { return {}; }
double NumericValue(std::string_view) { return 0; }
bool ReadCommandLine(Run&, RuleFields*) { return false; }
void ShowUsage(Run&) {}
void KeyCountdown(Run&) {}
}  // namespace zelmor

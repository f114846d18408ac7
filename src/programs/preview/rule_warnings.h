// The preview's warnings about a rule set, before it does harm: fields that are not numbers
// (they read as 0), a Sec of 0 (a comment line or a byte-order mark reads so), a byte-order
// mark at the start of the rule file, and a rule that feeds a later one. The pass reads such
// rules exactly as it always has; only the preview says so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "enforce/rule_list.h"

namespace zelmor {

// The rule as written: its three texts, each trimmed, joined by colons (CP437, as read).
std::string RuleAsWritten(const DowngradeRule& rule);

// True when the text (blanks and tabs anywhere skipped, as the number reader skips them) is a
// whole number in one of the reader's forms: sign, digits with at most one point, an exponent
// with E or D; &H hexadecimal, &O or & octal. "50abc" is not: it reads as 50.
bool IsNumberText(std::string_view text);

// The warnings about the rules, in rule order, each one line without "WARNING: ". from_file:
// the rules came from a rule file (its first rule's Sec text holds the file's first bytes).
// count_reset: options flag 6, which sets a moved user's counts to 0.
std::vector<std::string> RuleWarnings(const RuleList& rules, bool from_file, bool count_reset);

}  // namespace zelmor

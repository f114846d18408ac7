// The RuleList: the DowngradeRules of one pass, from the command line or a rule file in the
// home directory, with each rule's texts turned into the numbers the selection test compares.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/options.h"
#include "enforce/user_record.h"
#include "foundation/run_state.h"

namespace zelmor {

struct DowngradeRule {
  // The texts as given (the pane shows the first four characters of sec_text).
  std::string sec_text;
  std::string new_sec_text;
  std::string max_downloads_text;
  // Their values: the levels rounded half to even into 16 bits, the limit in single precision.
  int16_t sec = 0;
  int16_t new_sec = 0;
  float max_downloads = 0;
};

using RuleList = std::vector<DowngradeRule>;

// The three fields of one rule as the command line or a rule file line gives them, each with
// the number its text begins with, read once. When the first field begins with "@", the rules
// are those of the rule file it names instead.
struct RuleFields {
  std::array<std::string, 3> texts;
  std::array<double, 3> values{};

  // Reads the numbers of the three texts.
  static RuleFields Of(std::string sec, std::string new_sec, std::string max_downloads);
  bool NamesRuleFile() const { return !texts[0].empty() && texts[0][0] == '@'; }
  // The rule file's name as given after the "@" (it is joined to the home directory as it stands).
  std::string RuleFileName() const { return texts[0].substr(1); }
};

// The value of a level text, rounded half to even. A value that does not fit a signed 16-bit
// integer is an overflow (error 6) through the error handler, so no level wraps into another.
int16_t RuleLevelValue(Run& run, std::string_view text);
// The value of a limit text as a single-precision number; beyond its range: error 6.
float RuleLimitValue(Run& run, std::string_view text);
// One rule from its three fields, their values converted with the overflow check.
DowngradeRule MakeRule(Run& run, RuleFields fields);

// The path of the rule file the fields name: the home directory and the name as they stand.
std::string RuleFilePath(Run& run, const RuleFields& fields);
// The rules of the pass: one from the fields, or those of the rule file they name.
// Ends the run (exit code 5) on a missing or malformed rule file.
RuleList ReadRuleList(Run& run, const RuleFields& fields);

// The selection test: the level byte equals the rule's Sec and the download count (unsigned, 0 to
// 65,535) has reached the rule's limit.
bool RuleSelects(const DowngradeRule& rule, const UserRecord& record);
// True when some rule selects the record as it is (a visit changes nothing otherwise).
bool AnyRuleSelects(const RuleList& rules, const UserRecord& record);
// True for a value the level byte can hold (0 to 255).
inline bool IsLevel(int value) { return value >= 0 && value <= 255; }
// True when the rule's new level can be stored in the level byte.
inline bool NewSecFitsLevel(const DowngradeRule& rule) { return IsLevel(rule.new_sec); }
// The change a selection makes to the record (NewSecFitsLevel must hold): the new level, the
// counts set to 0 with the count reset, the re-read flag set when the setting asks for it.
void ApplyRule(const DowngradeRule& rule, const PassFlags& flags, UserRecord& record);

}  // namespace zelmor

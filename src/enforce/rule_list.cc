// Rules from the command line or a rule file (a counting pass, the format check, a reading
// pass), their values with the overflow check, and the selection test.
#include "enforce/rule_list.h"

#include <cfloat>
#include <cmath>
#include <span>

#include "config/catalog.h"
#include "errors/guard.h"
#include "run/command_line.h"
#include "support/strings.h"
#include "support/tones.h"

namespace zelmor {

namespace {

// A value that does not fit its type is an overflow (error 6), which the error handler ends the
// run with: Guard returns only once the value fits.
void CheckFits(Run& run, bool fits) {
  Guard(run, [&] { return fits ? DosError::Ok() : DosError::Of(dos::kOverflow); });
}

[[noreturn]] void StopBadRuleFile(Run& run) {
  run.screen.SetColor(15, 0);
  run.screen.Clear();
  OpenCatalog(run);
  run.screen.Print(ReadCatalogText(run, 102), true);
  run.screen.Print("Input file not in proper fromat!", true);
  SoundTone(run, 1000, 10);
  CloseAllFiles(run);
  EndRun(5);
}

bool IsBlankLine(std::string_view line) { return TrimBlanks(line).empty(); }

}  // namespace

int16_t RuleLevelValue(Run& run, std::string_view text) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  // nearbyint rounds in the default mode: to the nearest, a half to the even neighbour.
  const double rounded = std::nearbyint(NumericValue(text));
  CheckFits(run, rounded >= INT16_MIN && rounded <= INT16_MAX);
  return static_cast<int16_t>(rounded);
}

float RuleLimitValue(Run& run, std::string_view text) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  const double value = NumericValue(text);
  CheckFits(run, std::fabs(value) <= FLT_MAX);
  return static_cast<float>(value);
}

DowngradeRule MakeRule(Run& run, std::string sec, std::string new_sec, std::string max_downloads) {
  DowngradeRule rule;
  rule.sec = RuleLevelValue(run, sec);
  rule.new_sec = RuleLevelValue(run, new_sec);
  rule.max_downloads = RuleLimitValue(run, max_downloads);
  rule.sec_text = std::move(sec);
  rule.new_sec_text = std::move(new_sec);
  rule.max_downloads_text = std::move(max_downloads);
  return rule;
}

RuleList ReadRuleList(Run& run, const std::string& field1, const std::string& field2,
                      const std::string& field3) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  RuleList rules;
  if (field1.empty() || field1[0] != '@') {
    rules.push_back(MakeRule(run, field1, field2, field3));
    return rules;
  }

  // The rule file's name is joined to the home directory as it stands.
  const std::string path = run.home_directory + field1.substr(1);
  if (!FileExists(run, path)) {
    ShowFileMessage(run, path);
    CloseAllFiles(run);
    EndRun(5);
  }

  // Counting pass: the rule lines, and the last of them as read.
  OpenFile(run, handle::kRuleFile, path, OpenMode::kInput, Access::kRead);
  size_t count = 0;
  std::string last_rule_line;
  while (!AtEndOfFile(run, handle::kRuleFile)) {
    std::string line = ReadLine(run, handle::kRuleFile);
    if (IsBlankLine(line)) continue;
    ++count;
    last_rule_line = std::move(line);
  }
  CloseFile(run, handle::kRuleFile);
  OpenFile(run, handle::kRuleFile, path, OpenMode::kInput, Access::kRead);

  if (count == 0 || last_rule_line.find(':') == std::string::npos) StopBadRuleFile(run);

  // Reading pass: each rule line into three fresh fields.
  while (rules.size() < count) {
    const std::string line = ReadLine(run, handle::kRuleFile);
    if (IsBlankLine(line)) continue;
    std::string fields[3];
    SplitTokens(line, ":", std::span<std::string>(fields));
    rules.push_back(
        MakeRule(run, std::move(fields[0]), std::move(fields[1]), std::move(fields[2])));
  }
  CloseFile(run, handle::kRuleFile);
  return rules;
}

bool RuleSelects(const DowngradeRule& rule, const UserRecord& record) {
  return static_cast<float>(record.DownloadCount()) >= rule.max_downloads &&
         static_cast<int>(record.SecurityLevel()) == static_cast<int>(rule.sec);
}

bool AnyRuleSelects(const RuleList& rules, const UserRecord& record) {
  for (const DowngradeRule& rule : rules) {
    if (RuleSelects(rule, record)) return true;
  }
  return false;
}

bool NewSecFitsLevel(const DowngradeRule& rule) { return rule.new_sec >= 0 && rule.new_sec <= 255; }

void ApplyRule(const DowngradeRule& rule, bool count_reset, UserRecord& record) {
  if (count_reset) {
    record.SetUploadCount(0);
    record.SetDownloadCount(0);
  }
  record.SetSecurityLevel(static_cast<uint8_t>(rule.new_sec));
}

}  // namespace zelmor

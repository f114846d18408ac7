// Rules from the command line or a rule file (a counting pass, the format check, a reading
// pass), their values with the overflow check, and the selection test.
#include "enforce/rule_list.h"

#include <cfloat>
#include <cmath>

#include "config/catalog.h"
#include "foundation/guard.h"
#include "support/numeric_value.h"
#include "support/strings.h"
#include "support/tones.h"

namespace zelmor {

namespace {

// A value that does not fit its type is an overflow (error 6), which the error handler ends the
// run with.
void CheckFits(Run& run, bool fits) {
  if (!fits) RaiseFatal(run, DosError::Of(dos::kOverflow));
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

int16_t LevelValue(Run& run, double value) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  // nearbyint rounds in the default mode: to the nearest, a half to the even neighbour.
  const double rounded = std::nearbyint(value);
  CheckFits(run, rounded >= INT16_MIN && rounded <= INT16_MAX);
  return static_cast<int16_t>(rounded);
}

float LimitValue(Run& run, double value) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  CheckFits(run, std::fabs(value) <= FLT_MAX);
  return static_cast<float>(value);
}

}  // namespace

int16_t RuleLevelValue(Run& run, std::string_view text) {
  return LevelValue(run, NumericValue(text));
}

float RuleLimitValue(Run& run, std::string_view text) {
  return LimitValue(run, NumericValue(text));
}

RuleFields RuleFields::Of(std::string sec, std::string new_sec, std::string max_downloads) {
  RuleFields fields;
  fields.texts = {std::move(sec), std::move(new_sec), std::move(max_downloads)};
  for (size_t i = 0; i < fields.texts.size(); ++i) fields.values[i] = NumericValue(fields.texts[i]);
  return fields;
}

DowngradeRule MakeRule(Run& run, RuleFields fields) {
  DowngradeRule rule;
  rule.sec = LevelValue(run, fields.values[0]);
  rule.new_sec = LevelValue(run, fields.values[1]);
  rule.max_downloads = LimitValue(run, fields.values[2]);
  rule.sec_text = std::move(fields.texts[0]);
  rule.new_sec_text = std::move(fields.texts[1]);
  rule.max_downloads_text = std::move(fields.texts[2]);
  return rule;
}

std::string RuleFilePath(Run& run, const RuleFields& fields) {
  return run.home_directory + fields.RuleFileName();
}

RuleList ReadRuleList(Run& run, const RuleFields& fields) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  RuleList rules;
  if (!fields.NamesRuleFile()) {
    rules.push_back(MakeRule(run, fields));
    return rules;
  }

  const std::string path = RuleFilePath(run, fields);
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
    std::array<std::string, 3> texts;
    SplitTokens(line, ":", texts);
    rules.push_back(MakeRule(
        run, RuleFields::Of(std::move(texts[0]), std::move(texts[1]), std::move(texts[2]))));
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

void ApplyRule(const DowngradeRule& rule, const PassFlags& flags, UserRecord& record) {
  if (flags.count_reset) {
    record.SetUploadCount(0);
    record.SetDownloadCount(0);
  }
  record.SetSecurityLevel(static_cast<uint8_t>(rule.new_sec));
  // In the same write-back as the level: a node that holds the record reads it again.
  if (flags.reread_flag) record.SetRereadFlag();
}

}  // namespace zelmor

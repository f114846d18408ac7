/*
 * Turns an environment setting into a limit on changed records, then rehearses the rules to see
 * whether a pass would exceed it. ReadPassCap parses the text into a PassCap, and CountPassChanges
 * needs that result to work out the limit and the count. LimitText and CapRefuses are meaningful
 * only after both have run.
 */
#include "enforce/pass_cap.h"

#include <algorithm>

#include "enforce/pcboard_files.h"
#include "foundation/guard.h"

namespace zelmor {

std::string PassCap::LimitText() const {
  std::string text = "at most " + std::to_string(limit) + (limit == 1 ? " record" : " records");
  if (percent) text += " (" + std::to_string(value) + "% of " + std::to_string(records) + ")";
  return text;
}

std::optional<PassCap> ReadPassCap(Run& run) {
  if (run.platform.environment == nullptr) return std::nullopt;
  const std::optional<std::string> value = run.platform.environment->Get("ZELMOR_MAX_CHANGES");
  if (!value) return std::nullopt;
  PassCap cap;
  cap.setting = *value;
  std::string digits = *value;
  if (!digits.empty() && digits.back() == '%') {
    cap.percent = true;
    digits.pop_back();
  }
  // Nine digits at most keeps std::stoull below from overflowing; an empty value or a lone "%"
  // ends up invalid, not zero.
  cap.valid = !digits.empty() && digits.size() <= 9;
  for (char c : digits) cap.valid = cap.valid && c >= '0' && c <= '9';
  if (cap.valid) cap.value = std::stoull(digits);
  if (cap.percent && cap.value > 100) cap.valid = false;
  return cap;
}

void CountPassChanges(Run& run, const RuleList& rules, const PassFlags& flags,
                      const std::string& users_path, PassCap& cap) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  OpenFile(run, handle::kUsersFile, users_path, OpenMode::kBinary, Access::kRead);
  cap.records = UsersRecordCount(run);
  // The percentage rounds down: 5% of 320 is 16, but 5% of 19 is 0, which refuses any change.
  cap.limit = cap.percent ? static_cast<uint32_t>(cap.records * cap.value / 100)
                          : static_cast<uint32_t>(std::min<uint64_t>(cap.value, UINT32_MAX));
  cap.would_change = 0;
  UsersBlockReader users(cap.records);
  bool stops = false;
  for (uint32_t r = 0; r < cap.records && !stops; ++r) {
    const UserRecord& tested = users.Read(run, r);
    if (!AnyRuleSelects(rules, tested)) continue;
    // Rules run in order on this copy, so a later rule is tested against what earlier ones left.
    UserRecord record = tested;
    bool changed = false;
    for (const DowngradeRule& rule : rules) {
      if (!RuleSelects(rule, record)) continue;
      if (!NewSecFitsLevel(rule)) {
        stops = true;
        break;
      }
      ApplyRule(rule, flags, record);
      changed = true;
    }
    if (changed) ++cap.would_change;
  }
  CloseFile(run, handle::kUsersFile);
}

}  // namespace zelmor

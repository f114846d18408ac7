// The progress pane of the pass (pane 3): fixed captions from the catalog, the record and rule
// counts, the user and rule being visited and the selections so far. It keeps no state: the
// pass hands it every value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/run_state.h"

namespace zelmor {

inline constexpr int kProgressPane = 3;

void OpenProgressPane(Run& run, uint32_t record_count, size_t rule_count, bool notices_enabled);
// user_name is only read: the record's own field is never touched by the display.
void ShowRecordProgress(Run& run, std::string_view user_name, int16_t download_count);
void ShowRuleProgress(Run& run, std::string_view sec_text, uint8_t security_level);
// The rule's Sec text as ShowRuleProgress shows it (its first four characters centred in four
// columns), made once per rule before the walk, and ShowRuleProgress with that text.
std::string RuleProgressText(Run& run, std::string_view sec_text);
void ShowPreparedRuleProgress(Run& run, std::string_view rule_progress_text,
                              uint8_t security_level);
void ShowDowngradedCount(Run& run, uint32_t downgraded_count);
void ShowFinalCount(Run& run, uint32_t downgraded_count);
// The two texts PostNotices writes before its first notice: the caption as it starts, the
// blank bar once the list has been read and deleted.
void ShowPostingNotices(Run& run);
void ClearNoticeBar(Run& run);

}  // namespace zelmor

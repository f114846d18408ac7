// The progress pane of the pass (pane 3): fixed captions from the catalog, the record and rule
// counts, the user and rule being visited and the selections so far. It keeps no state: the
// pass hands it every value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/run_state.h"

namespace zelmor {

inline constexpr int kProgressPane = 3;

void OpenProgressPane(Run& run, uint32_t record_count, size_t rule_count, bool notices_enabled);
// user_name is only read: the record's own field is never touched by the display.
void ShowRecordProgress(Run& run, std::string_view user_name, uint16_t download_count);
void ShowRuleProgress(Run& run, std::string_view sec_text, uint8_t security_level);
// The rule's Sec text as ShowRuleProgress shows it (its first four characters centred in four
// columns), made once per rule before the walk, and ShowRuleProgress with that text.
std::string RuleProgressText(Run& run, std::string_view sec_text);
void ShowPreparedRuleProgress(Run& run, std::string_view rule_progress_text,
                              uint8_t security_level);
void ShowDowngradedCount(Run& run, uint32_t downgraded_count);
void ShowFinalCount(Run& run, uint32_t downgraded_count);
// The fields the walk rewrites on every record (the user, the rule being tested, the
// selections so far), held back until a frame is due or something else looks at the screen:
// drawing them a million times where a few dozen frames are shown would cost the walk most of
// its time. Each field covers the same cells whole every time, so writing only its last value,
// the fields in the order of their last changes, leaves the screen and the pane's cursor and
// colours as writing every value would have. Registered with the Run while it lives.
class WalkProgress final : public DeferredScreenWrites {
 public:
  // rule_progress_texts: each rule's RuleProgressText.
  WalkProgress(Run& run, std::vector<std::string> rule_progress_texts);
  ~WalkProgress();
  WalkProgress(const WalkProgress&) = delete;
  WalkProgress& operator=(const WalkProgress&) = delete;

  void Record(std::string_view user_name, uint16_t download_count);
  void Rule(size_t k, uint8_t security_level);
  void Downgraded(uint32_t downgraded_count);

  // Writes the fields changed since the last flush.
  void Flush(Run& run) override;

 private:
  enum Field { kRecord, kRule, kCount, kFields };
  void Touch(Field field) { changed_at_[field] = ++changes_; }

  Run& run_;
  std::vector<std::string> rule_progress_texts_;
  uint64_t changes_ = 0;
  std::array<uint64_t, kFields> changed_at_{};  // 0: shown as it stands
  std::array<char, 25> name_{};
  size_t name_size_ = 0;
  uint16_t download_count_ = 0;
  size_t rule_ = 0;
  uint8_t security_level_ = 0;
  uint32_t downgraded_count_ = 0;
};

// The two texts PostNotices writes before its first notice: the caption as it starts, the
// blank bar once the list has been read and deleted.
void ShowPostingNotices(Run& run);
void ClearNoticeBar(Run& run);

}  // namespace zelmor

// The preview's help in choosing limits, as a decorator of its effects: it forwards every call
// and, from what the pass reports (the rules, each record as the walk reads it, each
// selection), adds warnings about the rule set, a summary per rule of the download counts at
// its level with the selections at limits around its own, or a table of those users for a
// spreadsheet. It reads and writes nothing itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "enforce/forwarding_effects.h"
#include "programs/preview/limit_summary.h"

namespace zelmor {

class LimitSummary : public ForwardingEffects {
 public:
  using LineFn = std::function<void(const std::string&)>;

  // listing: lines added to the preview's listing (the warnings after the rules, the summary
  // after the totals). With csv set, the table's rows go there instead of the summary, and
  // the warnings go to `aside` (standard error), so the table stays a table.
  LimitSummary(RunEffects& inner, LineFn listing, LineFn csv, LineFn aside);

  void OptionsRead(Run& run, const PassFlags& flags) override;
  void RulesRead(Run& run, const RuleList& rules, const RuleFields& fields) override;
  void BeginWalk(Run& run, const PassState& pass) override;
  // The summary counts, and the listing lists, every record.
  bool VisitsMayBeJoined() const override { return false; }
  void ShowRecord(Run& run, const UserRecord& record) override;
  void ReportSelection(Run& run, const Selection& selection) override;
  void WriteRecord(Run& run, uint64_t offset, const UserRecord& before,
                   const UserRecord& after) override;
  void EndVisit(Run& run, const PassState& pass) override;
  int EndPass(Run& run, const PassState& pass) override;

  // The WARNING lines so far.
  uint64_t warnings() const { return warnings_; }

 private:
  void Warn(const std::string& text);
  void FinishRow();

  LineFn listing_, csv_, aside_;
  bool count_reset_ = false;
  RuleList rules_;
  std::vector<DownloadSpread> spreads_;  // per rule: the users at its level as read
  std::vector<uint64_t> selected_;       // per rule: its selections
  uint64_t warnings_ = 0;
  // The visit under way: its record as read, the rules that select it, its level after them.
  bool in_visit_ = false;
  uint32_t visits_ = 0;
  UserRecord visit_record_;
  std::string visit_rules_;
  int visit_level_ = 0;
};

}  // namespace zelmor

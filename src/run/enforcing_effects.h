// The real run's effects: the start-up screen with the sharing probe, the record lock and the
// write-back in place, the report bulletin, the notice list and the notices, the progress pane,
// the final screen, and the error handler that logs every error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "enforce/notices.h"
#include "enforce/progress_pane.h"
#include "enforce/run_effects.h"

namespace zelmor {

class EnforcingEffects : public RunEffects {
 public:
  // The outcome of each notice goes to these effects' own NoticeResult (which keeps nothing),
  // or to the effects given here: a decorator hands itself.
  void ReportNoticesTo(RunEffects& effects) { notices_reported_to_ = &effects; }

  ErrorHandlerFn ErrorHandler() const override;
  void ShowStartUp(Run& run) override;
  void LeaveUsage(Run& run) override;
  void OptionsRead(Run& run, const PassFlags& flags) override;
  void RunConfigRead(Run&) override {}
  void RulesRead(Run&, const RuleList&, const RuleFields&) override {}
  void CapExceeded(Run& run, const PassCap& cap) override;
  void OpenFiles(Run& run, const std::string& users_path) override;
  void BeginWalk(Run& run, const PassState& pass) override;
  // The pane shows where the walk is: the last record of a run is all it needs.
  bool VisitsMayBeJoined() const override { return true; }
  void ShowRecord(Run& run, const UserRecord& record) override;
  bool LockRecord(Run& run, uint64_t offset) override;
  void ShowRule(Run& run, size_t k, uint8_t security_level) override;
  void ReportSelection(Run& run, const Selection& selection) override;
  void StopAtBadLevel(Run& run, const Selection& selection) override;
  void WriteRecord(Run& run, uint64_t offset, const UserRecord& before,
                   const UserRecord& after) override;
  void QueueNotice(Run& run, const UserRecord& record) override;
  void ReleaseRecord(Run& run, uint64_t offset) override;
  void EndVisit(Run& run, const PassState& pass) override;
  int EndPass(Run& run, const PassState& pass) override;
  void NoticeResult(Run&, const std::string&, NoticeOutcome) override {}
  void RunEnded(Run& run, int exit_code) override;

 private:
  // Writes what the walk's fields hold back and ends them.
  void EndWalkProgress(Run& run);

  // The walk's per-record fields of the progress pane, from the opening of the pane to the end
  // of the pass.
  std::unique_ptr<WalkProgress> progress_;
  bool notices_enabled_ = false;
  // The end of the record whose bulletin line was just preceded by CheckUsersFile (0: none),
  // and how many errors the run had raised by then.
  uint64_t checked_end_ = 0;
  uint64_t errors_at_check_ = 0;
  RunEffects* notices_reported_to_ = this;
  // Held from the opening of the pass's files to the end of the run.
  std::unique_ptr<NoticeList> notice_list_;
  uint64_t last_written_ = UINT64_MAX;  // the offset of the record written last
};

}  // namespace zelmor

// The journal of a real run, as a decorator of its effects: every call goes on to the effects
// it wraps, and the journal records each record's bytes before its write-back is made, each
// notice once it is posted, how far the walk got at each flush, and the exit code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "enforce/run_effects.h"
#include "journal/journal_writer.h"

namespace zelmor {

class JournalingEffects : public RunEffects {
 public:
  explicit JournalingEffects(RunEffects& inner) : inner_(inner) {}

  // The inner effects tell of each notice they post (number from 1 in the pass's order).
  void NoticePosted(uint32_t number, bool posted);

  ErrorHandlerFn ErrorHandler() const override { return inner_.ErrorHandler(); }
  void ShowStartUp(Run& run) override { inner_.ShowStartUp(run); }
  void LeaveUsage(Run& run) override { inner_.LeaveUsage(run); }
  void OptionsRead(Run& run, const PassFlags& flags) override { inner_.OptionsRead(run, flags); }
  void RunConfigRead(Run& run) override { inner_.RunConfigRead(run); }
  void RulesRead(Run& run, const RuleList& rules, const RuleFields& fields) override {
    inner_.RulesRead(run, rules, fields);
  }
  void OpenFiles(Run& run, const std::string& users_path) override;
  void BeginWalk(Run& run, const PassState& pass) override;
  void ShowRecord(Run& run, const UserRecord& record) override { inner_.ShowRecord(run, record); }
  bool LockRecord(Run& run, uint64_t offset) override { return inner_.LockRecord(run, offset); }
  void ShowRule(Run& run, size_t k, uint8_t security_level) override {
    inner_.ShowRule(run, k, security_level);
  }
  void ReportSelection(Run& run, const Selection& selection) override;
  void StopAtBadLevel(Run& run, const Selection& selection) override {
    inner_.StopAtBadLevel(run, selection);
  }
  void WriteRecord(Run& run, uint64_t offset, const UserRecord& before,
                   const UserRecord& after) override;
  void QueueNotice(Run& run, const UserRecord& record) override {
    inner_.QueueNotice(run, record);
  }
  void ReleaseRecord(Run& run, uint64_t offset) override { inner_.ReleaseRecord(run, offset); }
  void EndVisit(Run& run, const PassState& pass) override;
  int EndPass(Run& run, const PassState& pass) override;
  void RunEnded(Run& run, int exit_code) override;

 private:
  RunEffects& inner_;
  std::string users_path_;
  std::unique_ptr<JournalWriter> journal_;
  uint32_t rule_ = 0;  // the rule (from 1) of the selection being written
  bool pass_ended_ = false;  // EndPass returned: the run ends with the pass's own code
};

}  // namespace zelmor

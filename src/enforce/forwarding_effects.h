// A RunEffects that hands every call to another: the base of a decorator, which overrides only
// the calls it adds to and forwards them too.
#pragma once

#include <string>

#include "enforce/run_effects.h"

namespace zelmor {

// Passes arguments and results through unchanged to the one object held by reference, so
// decorators can be stacked, each wrapping the next. The pass sees just the outermost layer, and a
// call the inner object makes on itself does not come back through the wrapper. An override that
// forgets to forward cuts off every layer beneath it.
class ForwardingEffects : public RunEffects {
 public:
  // Nothing is copied or owned: the inner object must outlive this one.
  explicit ForwardingEffects(RunEffects& inner) : inner_(inner) {}

  ErrorHandlerFn ErrorHandler() const override { return inner_.ErrorHandler(); }
  void ShowStartUp(Run& run) override { inner_.ShowStartUp(run); }
  void LeaveUsage(Run& run) override { inner_.LeaveUsage(run); }
  void OptionsRead(Run& run, const PassFlags& flags) override { inner_.OptionsRead(run, flags); }
  void RunConfigRead(Run& run) override { inner_.RunConfigRead(run); }
  void RulesRead(Run& run, const RuleList& rules, const RuleFields& fields) override {
    inner_.RulesRead(run, rules, fields);
  }
  void OpenFiles(Run& run, const std::string& users_path) override {
    inner_.OpenFiles(run, users_path);
  }
  void BeginWalk(Run& run, const PassState& pass) override { inner_.BeginWalk(run, pass); }
  // With true, ten unselected records in one block reach ShowRecord and EndVisit once, for the
  // last; a decorator that needs each record must return false.
  bool VisitsMayBeJoined() const override { return inner_.VisitsMayBeJoined(); }
  void ShowRecord(Run& run, const UserRecord& record) override { inner_.ShowRecord(run, record); }
  // True makes the pass read the record again and later call ReleaseRecord, so the inner result
  // must not be lost.
  bool LockRecord(Run& run, uint64_t offset) override { return inner_.LockRecord(run, offset); }
  void ShowRule(Run& run, size_t k, uint8_t security_level) override {
    inner_.ShowRule(run, k, security_level);
  }
  void ReportSelection(Run& run, const Selection& selection) override {
    inner_.ReportSelection(run, selection);
  }
  void CapExceeded(Run& run, const PassCap& cap) override { inner_.CapExceeded(run, cap); }
  void StopAtBadLevel(Run& run, const Selection& selection) override {
    inner_.StopAtBadLevel(run, selection);
  }
  // Called once per selecting rule: with two, the second call's before is the first's after.
  void WriteRecord(Run& run, uint64_t offset, const UserRecord& before,
                   const UserRecord& after) override {
    inner_.WriteRecord(run, offset, before, after);
  }
  void QueueNotice(Run& run, const UserRecord& record) override { inner_.QueueNotice(run, record); }
  void ReleaseRecord(Run& run, uint64_t offset) override { inner_.ReleaseRecord(run, offset); }
  void EndVisit(Run& run, const PassState& pass) override { inner_.EndVisit(run, pass); }
  // The result becomes the exit code of the run.
  int EndPass(Run& run, const PassState& pass) override { return inner_.EndPass(run, pass); }
  void NoticeResult(Run& run, const std::string& name, NoticeOutcome outcome) override {
    inner_.NoticeResult(run, name, outcome);
  }
  void RunEnded(Run& run, int exit_code) override { inner_.RunEnded(run, exit_code); }

 private:
  RunEffects& inner_;
};

}  // namespace zelmor

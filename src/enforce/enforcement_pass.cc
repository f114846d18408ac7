// The pass in its order of steps and the visit of one record: the one place where the walk
// reads the USERS file and decides what changes.
#include "enforce/enforcement_pass.h"

#include "config/catalog.h"
#include "config/options.h"
#include "config/run_config.h"
#include "enforce/pass_cap.h"
#include "enforce/pcboard_files.h"
#include "foundation/guard.h"
#include "support/tones.h"

namespace zelmor {

void VisitRecord(Run& run, PassState& pass, RunEffects& effects, UsersBlockReader& users,
                 uint32_t r) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  ++pass.records_visited;
  const uint64_t offset = UserRecordOffset(r);
  const UserRecord& tested = users.Read(run, r);
  // A record no rule selects is never written, so it is tested without the lock. One that a
  // rule would select is locked and read again: the fresh contents decide, so a change another
  // node made meanwhile is not lost. A stop leaves the lock to the close of the file.
  if (!AnyRuleSelects(pass.rules, tested)) {
    effects.ShowRecord(run, tested);
    // No rule selects the record, so nothing comes between one rule's texts on the pane and the
    // next rule's, and each fills the same cells: the last rule's texts are what the pane holds
    // by the next refresh or file operation, and they are all it gets.
    if (!pass.rules.empty()) effects.ShowRule(run, pass.rules.size() - 1, tested.SecurityLevel());
  } else {
    UserRecord record = tested;
    const bool locked = effects.LockRecord(run, offset);
    if (locked) record = ReadUserRecord(run, offset);
    effects.ShowRecord(run, record);
    const UserRecord as_read = record;
    for (size_t k = 0; k < pass.rules.size(); ++k) {
      const DowngradeRule& rule = pass.rules[k];
      effects.ShowRule(run, k, record.SecurityLevel());
      if (!RuleSelects(rule, record)) continue;
      const Selection selection{r, as_read, record, rule, k};
      effects.ReportSelection(run, selection);
      if (!NewSecFitsLevel(rule)) {
        effects.StopAtBadLevel(run, selection);
        pass.stopped = true;
        return;
      }
      // The later rules test the record as this one changed it.
      const UserRecord before = record;
      ApplyRule(rule, pass.flags, record);
      effects.WriteRecord(run, offset, before, record);
      ++pass.downgraded_count;
      if (pass.flags.notices) effects.QueueNotice(run, record);
    }
    if (locked) effects.ReleaseRecord(run, offset);
  }
  effects.EndVisit(run, pass);
}

namespace {

// Records r, r+1, ... of one block that no rule selects, visited as one visit of the last of
// them; the number visited (0 when record r is one a rule selects, or is not in a block).
uint32_t VisitUnselectedRun(Run& run, PassState& pass, RunEffects& effects, UsersBlockReader& users,
                            uint32_t r) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  const UserRecord* records = nullptr;
  const uint32_t held = users.HeldFrom(run, r, &records);
  uint32_t n = 0;
  while (n < held && !AnyRuleSelects(pass.rules, records[n])) ++n;
  if (n == 0) return 0;
  pass.records_visited += n;
  const UserRecord& last = records[n - 1];
  effects.ShowRecord(run, last);
  if (!pass.rules.empty()) effects.ShowRule(run, pass.rules.size() - 1, last.SecurityLevel());
  effects.EndVisit(run, pass);
  return n;
}

}  // namespace

void EnforcementPass(Run& run, const RuleFields& fields, RunEffects& effects) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  run.Arm(HandlerInstance::kEnforcement);
  HideMouseCursor(run);

  PassState pass;
  pass.flags = LoadOptions(run);
  pass.flags.reread_flag = ReadRereadFlagSetting(run);
  OpenCatalog(run);
  effects.OptionsRead(run, pass.flags);
  ReadRunConfig(run);
  effects.RunConfigRead(run);
  pass.rules = ReadRuleList(run, fields);
  effects.RulesRead(run, pass.rules, fields);

  const std::string users_path = LocateUsersFile(run);
  // A cap is tested before any file is opened for writing, so a refused pass changes nothing.
  if (std::optional<PassCap> cap = ReadPassCap(run)) {
    if (cap->valid) CountPassChanges(run, pass.rules, pass.flags, users_path, *cap);
    if (CapRefuses(*cap)) effects.CapExceeded(run, *cap);
  }
  effects.OpenFiles(run, users_path);
  pass.record_count = UsersRecordCount(run);
  effects.BeginWalk(run, pass);

  UsersBlockReader users(pass.record_count);
  const bool join = effects.VisitsMayBeJoined();
  for (uint32_t r = 0; r < pass.record_count && !pass.stopped;) {
    EndIfStopRequested(run);  // between two records: nothing is half done
    if (join) {
      if (const uint32_t n = VisitUnselectedRun(run, pass, effects, users, r)) {
        r += n;
        continue;
      }
    }
    VisitRecord(run, pass, effects, users, r++);
  }
  run.tally.walk_ended = true;
  EndIfStopRequested(run);

  const int exit_code = effects.EndPass(run, pass);
  CloseAllFiles(run);
  EndRun(exit_code);
}

}  // namespace zelmor

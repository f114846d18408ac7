// RunEffects: what a run does to the world, as against what it reads and decides.
//
// The run's sequence (run/run_sequence.cc) and its pass (enforce/enforcement_pass.cc) are the
// only copy of the program's logic: they read every file, test every record and decide every
// change. What comes of a decision goes through one call of this interface, so the real run
// and the dry run cannot drift apart:
//   - EnforcingEffects (run/enforcing_effects.h), the real run: the start-up screen and the
//     sharing probe, the record lock and the write-back, the bulletin line, the notice list
//     and the notices, the progress pane, the final screen, the error log;
//   - the preview's effects (programs/preview/preview.cc): the same outcomes listed as text,
//     every record left as it is, no file written, no program run, errors shown but not logged.
// A journal or a report is one more implementation, or a decorator that forwards every call to
// another: it sees each record's bytes before and after its write-back (WriteRecord), each
// notice as it is queued (QueueNotice) and what became of it (NoticeResult), the end of the
// pass (EndPass) and the exit code (RunEnded).
//
// The calls come in this order:
//   ShowStartUp; then either LeaveUsage, or the pass:
//     OptionsRead, RunConfigRead, RulesRead, CapExceeded (only when a cap is set and the
//     pass would change more), OpenFiles, BeginWalk;
//     for each record: LockRecord when a rule would select it as read (the record is then read
//       again); ShowRecord; ShowRule (once per rule, or for the last rule alone when none
//       would select it) and, for each selection,
//       ReportSelection, StopAtBadLevel when the new level does not fit (the walk ends there),
//       WriteRecord and QueueNotice; ReleaseRecord after a locked visit; EndVisit;
//       where VisitsMayBeJoined says so, the records no rule selects that follow one another in
//       one block are one visit of the last of them (records_visited counts them all);
//     EndPass, and from within it NoticeResult for each name of the notice list;
//   RunEnded last, however the run ended.
// The sequence and the pass read the records themselves (the walk reads each record in one
// place, enforce/enforcement_pass.cc); an implementation reads only what it reports.
#pragma once

#include <cstdint>
#include <string>

#include "config/options.h"
#include "enforce/notices.h"
#include "enforce/pass_cap.h"
#include "enforce/rule_list.h"
#include "enforce/user_record.h"
#include "foundation/run_state.h"

namespace zelmor {

// What one pass keeps while it walks.
struct PassState {
  RuleList rules;
  PassFlags flags;
  uint32_t record_count = 0;
  uint32_t records_visited = 0;
  uint32_t downgraded_count = 0;
  bool stopped = false;  // a new level outside 0 to 255 ended the walk
};

// One selection: record r (zero-based) as it was read at the start of the visit, the record as
// the earlier rules of this visit left it, which the rule k (zero-based) selected.
struct Selection {
  uint32_t r;
  const UserRecord& as_read;
  const UserRecord& record;
  const DowngradeRule& rule;
  size_t k;
};

class RunEffects {
 public:
  virtual ~RunEffects() = default;

  // The handler every error goes to (the real one logs it).
  virtual ErrorHandlerFn ErrorHandler() const = 0;

  // The start-up screen, between the catalog and the configuration check: the real run shows
  // "Initalizing...", probes for file sharing and stops without it. Resets the toolkit's tables.
  virtual void ShowStartUp(Run& run) = 0;
  // After the usage pane, before the run ends with exit code 0.
  virtual void LeaveUsage(Run& run) = 0;

  // The pass's reads, each reported once it is done.
  virtual void OptionsRead(Run& run, const PassFlags& flags) = 0;  // and the catalog opened
  virtual void RunConfigRead(Run& run) = 0;
  virtual void RulesRead(Run& run, const RuleList& rules, const RuleFields& fields) = 0;
  // A cap is set (ZELMOR_MAX_CHANGES) and refuses the pass: it is malformed, or the pass would
  // change more records than it allows. The real run ends here, before any file is opened for
  // writing; an implementation that returns has the pass go on (the preview notes it).
  virtual void CapExceeded(Run& run, const PassCap& cap) = 0;
  // Opens the USERS file on handle 1 for what these effects do with it, and the files they
  // write to. PCBoard.dat has been read; the record count is taken after this.
  virtual void OpenFiles(Run& run, const std::string& users_path) = 0;
  virtual void BeginWalk(Run& run, const PassState& pass) = 0;

  // Whether a run of records no rule selects may be visited as its last record alone: true for
  // effects that show only where the walk is; false (each record visited) for those that count
  // or list every record.
  virtual bool VisitsMayBeJoined() const { return false; }

  // One visit.
  virtual void ShowRecord(Run& run, const UserRecord& record) = 0;
  // A rule would select the record as read: true when its record lock is now taken, so that
  // the pass reads it again and the fresh contents decide.
  virtual bool LockRecord(Run& run, uint64_t offset) = 0;
  virtual void ShowRule(Run& run, size_t k, uint8_t security_level) = 0;
  virtual void ReportSelection(Run& run, const Selection& selection) = 0;
  // The selected rule's new level does not fit the level byte: the real run ends here with
  // error 5; an implementation that returns has the walk end with the pass stopped.
  virtual void StopAtBadLevel(Run& run, const Selection& selection) = 0;
  // The record after one rule's change, written back in place; before is it as the change
  // found it.
  virtual void WriteRecord(Run& run, uint64_t offset, const UserRecord& before,
                           const UserRecord& after) = 0;
  virtual void QueueNotice(Run& run, const UserRecord& record) = 0;
  virtual void ReleaseRecord(Run& run, uint64_t offset) = 0;
  virtual void EndVisit(Run& run, const PassState& pass) = 0;

  // After the walk (also one that stopped): the pass's last outputs and screen. Returns the
  // exit code the run ends with once every file is closed.
  virtual int EndPass(Run& run, const PassState& pass) = 0;
  // What became of one name's notice (the trimmed name), told by the effects that post them.
  virtual void NoticeResult(Run& run, const std::string& name, NoticeOutcome outcome) = 0;

  // The run has ended with the exit code; its files are still open.
  virtual void RunEnded(Run& run, int exit_code) = 0;
};

}  // namespace zelmor

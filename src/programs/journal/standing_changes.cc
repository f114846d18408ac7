#include "programs/journal/standing_changes.h"

#include <utility>

#include "enforce/user_record.h"

namespace zelmor {

StandingChanges::StandingChanges(ReadRecord read, Decide decide)
    : read_(std::move(read)), decide_(std::move(decide)) {}

void StandingChanges::Add(const JournalChange& change, bool asked) {
  // One visit's changes of a record follow each other, each from the bytes the one before
  // wrote.
  const bool same_visit = open_ && change.record == record_ && change.before == last_after_;
  if (!same_visit) {
    CloseVisit();
    open_ = true;
    record_ = change.record;
    now_ = read_(change.record);
  }
  last_after_ = change.after;
  if (asked) {
    UserRecord written;
    written.bytes = change.after;
    undecided_.push_back({change.seq, written.UserName()});
  }
  // The record holds what this change wrote: it and the visit's changes before it stand.
  if (now_ && *now_ == change.after) {
    for (const Asked& asked_before : undecided_) decide_(asked_before.seq, asked_before.name, true);
    undecided_.clear();
  }
}

void StandingChanges::Finish() { CloseVisit(); }

void StandingChanges::CloseVisit() {
  for (const Asked& asked : undecided_) decide_(asked.seq, asked.name, false);
  undecided_.clear();
  open_ = false;
}

}  // namespace zelmor

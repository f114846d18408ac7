// The pass over the USERS file: its steps in order, the visit of one record under the record
// lock, the counters and the final screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "enforce/rule_list.h"
#include "journal/journal_writer.h"
#include "run/run_state.h"

namespace zelmor {

// What one pass keeps while it walks.
struct PassState {
  RuleList rules;
  bool notices_enabled = false;
  bool count_reset_enabled = false;
  uint32_t record_count = 0;
  uint32_t downgraded_count = 0;
  // Each rule's Sec text as the progress pane shows it, made at the first visit (the pane is
  // open by then), so that the walk does not centre it again for every record.
  std::vector<std::string> rule_progress_texts;
  // Where each change is recorded before its write-back (none: not recorded).
  JournalWriter* journal = nullptr;
};

// Visits record r: reads it and tests it unlocked; when a rule would select it, takes the
// record lock, reads it again and decides, reports and writes from those fresh contents.
void VisitRecord(Run& run, PassState& pass, uint32_t r);

// The pass over the UsersFile. Never returns: it ends the run itself.
[[noreturn]] void EnforcementPass(Run& run, const std::string& field1, const std::string& field2,
                                  const std::string& field3);

}  // namespace zelmor

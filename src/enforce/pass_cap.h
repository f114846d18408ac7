// The most records one pass may change (ZELMOR_MAX_CHANGES: a number, or a percentage of the
// USERS file's records), and the count of what a pass would change: the pass's own unlocked
// test over the whole file, once more before the walk, with every record left as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/options.h"
#include "enforce/rule_list.h"
#include "foundation/run_state.h"

namespace zelmor {

struct PassCap {
  std::string setting;  // the value as given ("500", "5%")
  bool valid = false;   // false: neither a whole number nor one followed by "%"
  bool percent = false;
  uint64_t value = 0;    // the number, or the percentage
  uint32_t records = 0;  // the USERS file's whole records, as counted
  uint32_t limit = 0;    // the most records the pass may change
  uint32_t would_change = 0;

  // "at most 16 records (5% of 320)".
  std::string LimitText() const;
};

// The cap the environment sets, if it sets one.
std::optional<PassCap> ReadPassCap(Run& run);

// Reads the USERS file at users_path on handle 1 for reading only, counts the records the rules
// would change (a record changed under several rules counts once; the count stops where a new
// level outside 0 to 255 would stop the pass), and closes it again. Fills records, limit and
// would_change.
void CountPassChanges(Run& run, const RuleList& rules, const PassFlags& flags,
                      const std::string& users_path, PassCap& cap);

inline bool CapRefuses(const PassCap& cap) { return !cap.valid || cap.would_change > cap.limit; }

}  // namespace zelmor

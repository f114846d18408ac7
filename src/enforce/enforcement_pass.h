// The pass over the USERS file: its reads in order, the walk with the visit of each record, and
// the end of the pass. The same pass serves the real run and the dry run; what each does with
// its decisions goes through RunEffects.
#pragma once

#include <cstdint>

#include "enforce/pcboard_files.h"
#include "enforce/rule_list.h"
#include "enforce/run_effects.h"
#include "foundation/run_state.h"

namespace zelmor {

// Visits record r: tests it as the walk's block reader holds it, unlocked; when a rule would
// select it, has the effects take the record lock and reads it again, so that the fresh
// contents decide.
void VisitRecord(Run& run, PassState& pass, RunEffects& effects, UsersBlockReader& users,
                 uint32_t r);

// The pass over the UsersFile. Never returns: it ends the run itself.
[[noreturn]] void EnforcementPass(Run& run, const RuleFields& fields, RunEffects& effects);

}  // namespace zelmor

#pragma once

#include "foundation/run_state.h"

namespace zelmor {

// Fills run.run_config from record 1 of Quorvan.cfg, or ends the run.
void ReadRunConfig(Run& run);

}  // namespace zelmor

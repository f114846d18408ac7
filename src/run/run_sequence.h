// The program's life from entry to exit: module start, the main sequence with its checks in
// their fixed order, and the end of the run with its exit code.
#pragma once

#include "enforce/run_effects.h"
#include "foundation/run_state.h"
#include "platform/platform.h"

namespace zelmor {

// One whole run against a platform; returns the exit code. Every handle is closed and the final
// frame shown before it returns.
int RunProgram(const Platform& platform);

// The same run with other effects (the dry run's, or a decorator of the real ones).
int RunWithEffects(const Platform& platform, RunEffects& effects);

}  // namespace zelmor

// The program's life from entry to exit: module start, the main sequence with its checks in
// their fixed order, and the end of the run with its exit code.
#pragma once

#include "platform/platform.h"
#include "run/run_state.h"

namespace zelmor {

// One whole run against a platform; returns the exit code. Every handle is closed and the final
// frame shown before it returns.
int RunProgram(const Platform& platform);

// "Quorvandix NOT Configured.  Exiting...", close all files, exit code 0.
[[noreturn]] void StopNotConfigured(Run& run);

}  // namespace zelmor

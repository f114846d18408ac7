// The program's life from entry to exit: module start, the main sequence with its checks in
// their fixed order, and the end of the run with its exit code.
#pragma once

#include <string_view>

#include "config/not_configured.h"
#include "platform/platform.h"
#include "run/run_state.h"

namespace zelmor {

// One whole run against a platform; returns the exit code. Every handle is closed and the final
// frame shown before it returns.
int RunProgram(const Platform& platform);

// "Quorvandix NOT Configured.  Exiting...", close all files, exit code 0; a line on standard
// error says what was wrong with dos_path, the package file that stopped the run.
[[noreturn]] void StopNotConfigured(Run& run, std::string_view dos_path, NotConfiguredCause cause);

}  // namespace zelmor

#pragma once

#include "platform/dos_error.h"
#include "run/run_state.h"

namespace zelmor {

// The ErrorHandler: entered at the point of failure; returns for a retry or ends the run.
void ErrorHandler(Run& run, const DosError& error);

}  // namespace zelmor

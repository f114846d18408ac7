// Reading the OptionsRecord and the start-up validation of the package files.
#pragma once

#include "foundation/run_state.h"

namespace zelmor {

struct PassFlags {
  bool notices = false;      // options flag 5
  bool count_reset = false;  // options flag 6
};

PassFlags LoadOptions(Run& run);
void ValidateConfiguration(Run& run);

// "Quorvandix NOT Configured.  Exiting...", close all files, exit code 0.
[[noreturn]] void StopNotConfigured(Run& run);

}  // namespace zelmor

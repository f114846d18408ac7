// Reading the OptionsRecord and the start-up validation of the package files.
#pragma once

#include <string_view>

#include "config/not_configured.h"
#include "foundation/run_state.h"

namespace zelmor {

struct PassFlags {
  bool notices = false;      // options flag 5
  bool count_reset = false;  // options flag 6
};

PassFlags LoadOptions(Run& run);
void ValidateConfiguration(Run& run);

// "Quorvandix NOT Configured.  Exiting...", close all files, exit code 0; a line on standard
// error says what was wrong with dos_path, the package file that stopped the run.
[[noreturn]] void StopNotConfigured(Run& run, std::string_view dos_path, NotConfiguredCause cause);

}  // namespace zelmor

// Reading the OptionsRecord and the start-up validation of the package files.
#pragma once

#include <string_view>

#include "config/not_configured.h"
#include "foundation/run_state.h"

namespace zelmor {

struct PassFlags {
  bool notices = false;      // options flag 5
  bool count_reset = false;  // options flag 6
  bool reread_flag = false;  // QUORVAN_REREAD_FLAG=1 (ReadRereadFlagSetting)
};

PassFlags LoadOptions(Run& run);

// The setting QUORVAN_REREAD_FLAG: with 1, every record the pass changes also gets bit 0 of its
// flag byte (offset 100) set, which PCBoard 14.5 and later read as "another node has updated
// this record: read it again before writing it back", so that a node holding the caller's record
// in memory does not write the old level back at log-off. Unset, empty or 0: the byte is left
// alone, as it always was. Any other value is named in one line on standard error and leaves
// it alone too.
bool ReadRereadFlagSetting(Run& run);
void ValidateConfiguration(Run& run);

// "Quorvandix NOT Configured.  Exiting...", close all files, exit code 0; a line on standard
// error says what was wrong with dos_path, the package file that stopped the run.
[[noreturn]] void StopNotConfigured(Run& run, std::string_view dos_path, NotConfiguredCause cause);

}  // namespace zelmor

// Why the run stopped as "not configured": the screen and the exit code (0) are all a batch
// file sees, so the stop also says on standard error what it looked at and what to set.
#pragma once

#include <string>
#include <string_view>

#include "foundation/run_state.h"

namespace zelmor {

enum class NotConfiguredCause {
  kMissing,         // the existence test said no
  kNoWholeRecord,   // Quorvan.cfg is shorter than one record
  kNotOptionsFile,  // Quorvan.opt is not 285 bytes beginning with the signature
};

// The line for standard error about dos_path, the package file the stop is about:
// "Zelmor: not configured: " and the reason.
std::string NotConfiguredLine(Run& run, std::string_view dos_path, NotConfiguredCause cause);
// The reason alone, a sentence that names what was looked at and what to set.
std::string NotConfiguredReason(Run& run, std::string_view dos_path, NotConfiguredCause cause);

}  // namespace zelmor

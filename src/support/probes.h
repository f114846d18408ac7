// Questions to the host about the machine: file sharing, a network shell, whether a file can
// be opened now. They print nothing and raise no error.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/run_state.h"

namespace zelmor {

bool DetectShare(Run& run);
bool DetectNovellShell(Run& run);
// The name is cut at 79 bytes or at its first NUL; an empty name is false without any host
// call.
bool ProbeFileExists(Run& run, std::string_view name);

}  // namespace zelmor

// Questions to the host about the machine: file sharing, a network shell, whether a file can
// be opened now. They print nothing and raise no error; results are -1 (true) or 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/run_state.h"

namespace zelmor {

int16_t DetectShare(Run& run);
int16_t DetectNovellShell(Run& run);
// The name is cut at 79 bytes or at its first NUL; an empty name is 0 without any host call.
int16_t ProbeFileExists(Run& run, std::string_view name);

}  // namespace zelmor

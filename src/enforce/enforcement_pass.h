#pragma once

#include <string>

#include "run/run_state.h"

namespace zelmor {

// The pass over the UsersFile. Never returns: it ends the run itself.
[[noreturn]] void EnforcementPass(Run& run, const std::string& field1, const std::string& field2,
                                  const std::string& field3);

}  // namespace zelmor

#pragma once

#include "foundation/run_state.h"

namespace zelmor {

// Settles the HomeDirectory from QUORVAN or the PATH search, and NoShareCheck from QUORVAN.
void FindHomeDirectory(Run& run);

}  // namespace zelmor

// STUB: replaced by the configuration work.
#include "config/home_directory.h"
namespace zelmor {
void FindHomeDirectory(Run&) {}
}  // namespace zelmor

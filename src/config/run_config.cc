// STUB: replaced by the configuration work.
#include "config/run_config.h"
namespace zelmor {
void ReadRunConfig(Run&) {}
}  // namespace zelmor

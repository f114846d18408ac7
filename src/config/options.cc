// STUB: replaced by the configuration work.
#include "config/options.h"
namespace zelmor {
PassFlags LoadOptions(Run&) { return {}; }
void ValidateConfiguration(Run&) {}
}  // namespace zelmor

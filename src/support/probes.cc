// STUB: replaced by the support work.
#include "support/probes.h"
namespace zelmor {
int16_t DetectShare(Run&) { return -1; }
int16_t DetectNovellShell(Run&) { return 0; }
int16_t ProbeFileExists(Run&, std::string_view) { return 0; }
}  // namespace zelmor

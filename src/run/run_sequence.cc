// STUB: replaced by the run control work.
#include "run/run_sequence.h"
namespace zelmor {
int RunProgram(const Platform&) { return 0; }
void StopNotConfigured(Run&) { EndRun(0); }
}  // namespace zelmor

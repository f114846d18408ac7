// STUB: replaced by the support work.
#include "support/tones.h"
namespace zelmor {
void SoundTone(Run&, int, double) {}
void SignalTone(Run&) {}
void WaitTicks(Run&, int) {}
void WaitSecondsOrKey(Run&, int32_t) {}
void ShowMouseCursor(Run&) {}
void HideMouseCursor(Run&) {}
}  // namespace zelmor

// Tones, waits and the mouse cursor. Tone durations and short waits count BIOS clock ticks
// (1193180/65536 per second); longer waits count seconds.
#pragma once

#include <cstdint>

#include "run/run_state.h"

namespace zelmor {

// Sounds hz for duration ticks (fractions allowed), after any tone before it; 0 ticks silences.
void SoundTone(Run& run, int hz, double duration_ticks);
// The options' signal tone, half a tick, only when sound is enabled.
void SignalTone(Run& run);
// Returns after the tick counter has changed n times.
void WaitTicks(Run& run, int n);
// Returns after n seconds or at a key press; the key stays for the next keyboard read.
void WaitSecondsOrKey(Run& run, int32_t n);
void ShowMouseCursor(Run& run);
void HideMouseCursor(Run& run);

}  // namespace zelmor

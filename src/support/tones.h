// Tones, waits, the mouse cursor and the key countdown. Tone durations and short waits count BIOS
// clock ticks (1193180/65536 per second); longer waits count seconds.
#pragma once

#include <cstdint>

#include "foundation/run_state.h"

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
// "Press a key to continue" on row 25 with a count of 1 to 5; a key or a change of the mouse
// buttons ends it early.
void KeyCountdown(Run& run);

}  // namespace zelmor

// Tones, waits, the mouse cursor and the "Press a key to continue" countdown. The BIOS tick is
// derived from the clock; a wait sleeps until the next tick boundary rather than spinning, and
// every wait and tone first shows the operator the exact frame.
#include "support/tones.h"

#include <string>

#include "support/strings.h"

namespace zelmor {

namespace {

constexpr uint64_t kTicksNumerator = 1193180;                  // ticks per 65536 seconds
constexpr uint64_t kTicksDenominator = 65536ull * 1000000ull;  // in microseconds

// The first microsecond of the tick after the one that holds `micros`. Exact in 64 bits (32-bit
// hosts have no 128-bit integers): each product is split where it would overflow.
uint64_t NextTickBoundary(uint64_t micros) {
  const uint64_t tick = (micros / kTicksDenominator) * kTicksNumerator +
                        (micros % kTicksDenominator) * kTicksNumerator / kTicksDenominator;
  const uint64_t next = tick + 1;
  const uint64_t whole = next / kTicksNumerator, rest = next % kTicksNumerator;
  return whole * kTicksDenominator +
         (rest * kTicksDenominator + kTicksNumerator - 1) / kTicksNumerator;
}

uint16_t TickLowWord(Clock& clock) { return static_cast<uint16_t>(BiosTickAt(clock.Micros())); }

// Lets `micros` pass, however often the host wakes early.
void SleepFor(Clock& clock, uint64_t micros) {
  const uint64_t start = clock.Micros();
  for (;;) {
    const uint64_t elapsed = clock.Micros() - start;
    if (elapsed >= micros) return;
    clock.Sleep(micros - elapsed);
  }
}

void ShowFrame(Run& run) {
  if (run.platform.display != nullptr) run.platform.display->Refresh(true);
}

}  // namespace

void SoundTone(Run& run, int hz, double duration_ticks) {
  Speaker& speaker = *run.platform.speaker;
  ShowFrame(run);
  if (!(duration_ticks > 0)) {
    speaker.Stop();
    return;
  }
  // Each tone is held for its whole duration, so the next one starts only after it.
  speaker.Start(hz, duration_ticks);
  SleepFor(*run.platform.clock, MicrosForTicks(duration_ticks));
  speaker.Stop();
}

void SignalTone(Run& run) {
  run.current_proc_id = ProcId::kSignalTone;
  if (!run.sound_enabled) return;
  const int frequency = run.options.ToneFrequency();
  if (frequency > 0 && frequency < 7000) {
    SoundTone(run, frequency, 0.5);
  } else if (frequency <= 0) {
    SoundTone(run, 1000, 0.5);
  }
  // 7000 Hz and above: silence.
}

void WaitTicks(Run& run, int n) {
  if (n <= 0) return;
  Clock& clock = *run.platform.clock;
  ShowFrame(run);
  for (int i = 0; i < n; ++i) {
    // Any change of the low word counts, so the wrap at midnight does not stall the wait.
    const uint16_t first = TickLowWord(clock);
    while (TickLowWord(clock) == first) {
      EndIfStopRequested(run);
      const uint64_t now = clock.Micros();
      clock.Sleep(NextTickBoundary(now) - now);
    }
  }
}

void WaitSecondsOrKey(Run& run, int32_t n) {
  Clock& clock = *run.platform.clock;
  Keyboard& keyboard = *run.platform.keyboard;
  ShowFrame(run);
  if (n < 0) return;  // no time to wait at all
  const uint64_t start = clock.Micros();
  const uint64_t length = static_cast<uint64_t>(n) * 1000000ull;
  for (;;) {
    EndIfStopRequested(run);
    if (keyboard.KeyWaiting()) return;  // the key stays for the next read
    const uint64_t now = clock.Micros();
    const uint64_t elapsed = now - start;
    if (n > 0 && elapsed >= length) return;
    uint64_t step = NextTickBoundary(now) - now;
    if (n > 0 && step > length - elapsed) step = length - elapsed;
    clock.Sleep(step);
  }
}

void ShowMouseCursor(Run& run) { run.platform.mouse->Show(); }

void HideMouseCursor(Run& run) { run.platform.mouse->Hide(); }

void KeyCountdown(Run& run) {
  GroupScope scope(run, HandlerGroup::kConfiguration);
  Screen& screen = run.screen;
  Toolkit& toolkit = run.toolkit;
  Keyboard& keyboard = *run.platform.keyboard;
  SignalTone(run);

  bool start_left = false, start_right = false;
  toolkit.ReadMouseCell(nullptr, nullptr, &start_left, &start_right);
  auto button_changed = [&] {
    bool left = false, right = false;
    toolkit.ReadMouseCell(nullptr, nullptr, &left, &right);
    return left != start_left || right != start_right;
  };

  screen.Locate(25, 1);
  screen.SetColor(15, 1);
  std::string prompt = "Press a key to continue";
  screen.Print(CenterText(run, prompt), false);

  for (int count = 1; count <= 5; ++count) {
    // A key pressed during a count is taken at the start of the next one.
    const bool key = keyboard.TakeKey().has_value();
    screen.Locate(25, 1);
    screen.Print(" " + std::to_string(count) + " ", false);
    bool changed = false;
    for (int wait = 0; wait < 9; ++wait) {
      WaitTicks(run, 2);
      changed = button_changed();
      if (changed || key) break;
    }
    if (changed || key) break;
  }

  screen.Locate(25, 1);
  screen.SetColor(15, 1);
  screen.Print(std::string(80, ' '), false);
}

}  // namespace zelmor

#include "support/tones.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fake_platform.h"

namespace zelmor::testing {
namespace {

struct TonesTest : ::testing::Test {
  FakePlatform fake;
  zelmor::Run run{fake.Get()};
  // Micros of tick n's first microsecond.
  static uint64_t TickStart(uint64_t n) { return (n * 65536ull * 1000000ull + 1193179) / 1193180; }
};

// The tick is 1193180/65536 of a second, exact over the whole range of the clock, on hosts with
// and without 128-bit integers.
TEST(BiosTick, IsExactAtTheEdgesOfTicksAndOfLongRuns) {
  const uint64_t period = 65536ull * 1000000ull;  // 1193180 ticks
  struct Case {
    uint64_t micros;
    uint32_t tick;
  } cases[] = {
      {0, 0},
      {54925, 0},  // a tick lasts 54925.4 microseconds
      {54926, 1},
      {1000000, 18},
      {period - 1, 1193179},
      {period, 1193180},
      // The count wraps at 32 bits, after about 7.5 years.
      {period * 3600 + 1, static_cast<uint32_t>(1193180ull * 3600)},
      {UINT64_MAX, 1050033604u},
  };
  for (const Case& c : cases) EXPECT_EQ(BiosTickAt(c.micros), c.tick) << c.micros;
}

TEST_F(TonesTest, TonesPlayInOrderEachHeldForItsDuration) {
  SoundTone(run, 1000, 2);
  SoundTone(run, 300, 1);
  SoundTone(run, 1000, 3);
  ASSERT_EQ(fake.speaker.tones.size(), 3u);
  EXPECT_EQ(fake.speaker.tones[0].hz, 1000);
  EXPECT_EQ(fake.speaker.tones[1].hz, 300);
  EXPECT_EQ(fake.speaker.tones[2].hz, 1000);
  EXPECT_EQ(fake.speaker.tones[0].at_micros, 0u);
  EXPECT_EQ(fake.speaker.tones[1].at_micros, MicrosForTicks(2));
  EXPECT_EQ(fake.speaker.tones[2].at_micros, MicrosForTicks(2) + MicrosForTicks(1));
  EXPECT_EQ(fake.speaker.stops, 3);
  EXPECT_NEAR(static_cast<double>(fake.clock.Micros()), static_cast<double>(MicrosForTicks(6)), 2);
  EXPECT_EQ(fake.display.forced, 3);  // the operator sees the frame each tone belongs to
}

TEST_F(TonesTest, AZeroDurationSilencesAtOnce) {
  SoundTone(run, 1000, 0);
  EXPECT_TRUE(fake.speaker.tones.empty());
  EXPECT_EQ(fake.speaker.stops, 1);
  EXPECT_EQ(fake.clock.Micros(), 0u);
}

TEST_F(TonesTest, SignalToneFollowsTheOptionsFrequency) {
  struct Case {
    bool sound;
    int16_t frequency;
    int heard;  // 0: silence
  } cases[] = {
      {true, 6999, 6999}, {true, 7000, 0}, {true, 7001, 0}, {true, 0, 1000}, {true, -5, 1000},
      {true, 440, 440},   {true, 1, 1},    {false, 440, 0}, {false, 0, 0},   {true, 32767, 0},
  };
  for (const Case& c : cases) {
    FakePlatform local;
    zelmor::Run r(local.Get());
    r.sound_enabled = c.sound;
    r.options.bytes[25] = static_cast<uint8_t>(c.frequency & 0xFF);
    r.options.bytes[26] = static_cast<uint8_t>((c.frequency >> 8) & 0xFF);
    SignalTone(r);
    EXPECT_EQ(r.current_proc_id, ProcId::kSignalTone);
    if (c.heard == 0) {
      EXPECT_TRUE(local.speaker.tones.empty()) << c.frequency;
    } else {
      ASSERT_EQ(local.speaker.tones.size(), 1u) << c.frequency;
      EXPECT_EQ(local.speaker.tones[0].hz, c.heard);
      EXPECT_EQ(local.speaker.tones[0].ticks, 0.5);
      EXPECT_EQ(local.clock.Micros(), MicrosForTicks(0.5));
    }
  }
}

TEST_F(TonesTest, WaitTicksCountsChangesOfTheTick) {
  WaitTicks(run, 0);
  EXPECT_EQ(fake.clock.Micros(), 0u);

  // From the start of a tick, two changes take two whole ticks.
  WaitTicks(run, 2);
  EXPECT_EQ(fake.Ticks(), 2u);
  EXPECT_EQ(fake.clock.Micros(), TickStart(2));

  // From the middle of a tick, the first change comes sooner: between one and two ticks.
  fake.clock.Set(TickStart(10) + 30000);
  WaitTicks(run, 2);
  EXPECT_EQ(fake.Ticks(), 12u);
  const uint64_t waited = fake.clock.Micros() - (TickStart(10) + 30000);
  EXPECT_GT(waited, MicrosForTicks(1));
  EXPECT_LE(waited, MicrosForTicks(2));
}

TEST_F(TonesTest, WaitTicksGoesOnAcrossTheWrapOfTheLowWord) {
  fake.clock.Set(TickStart(0xFFFF));
  WaitTicks(run, 3);
  EXPECT_EQ(fake.Ticks(), 0x10002u);
}

TEST_F(TonesTest, WaitSecondsOrKeyLastsItsSeconds) {
  WaitSecondsOrKey(run, 10);
  EXPECT_EQ(fake.clock.Micros(), 10'000'000u);
  EXPECT_EQ(fake.display.forced, 1);
}

TEST_F(TonesTest, AKeyEndsWaitSecondsOrKeyAndStaysInTheBuffer) {
  fake.keyboard.PressAt(20, 'k');
  WaitSecondsOrKey(run, 10);
  EXPECT_EQ(fake.Ticks(), 20u);
  EXPECT_EQ(fake.keyboard.buffered(), 1u);
  EXPECT_EQ(fake.keyboard.TakeKey(), 'k');

  // Zero seconds waits for a key only.
  fake.keyboard.PressAt(400, 'z');
  WaitSecondsOrKey(run, 0);
  EXPECT_EQ(fake.Ticks(), 400u);
  EXPECT_EQ(fake.keyboard.buffered(), 1u);
}

TEST_F(TonesTest, TheMouseCursorFollowsTheDriversCounter) {
  // Without a driver nothing changes.
  ShowMouseCursor(run);
  EXPECT_FALSE(fake.mouse.CursorVisible());
  EXPECT_EQ(fake.mouse.cursor_counter(), -1);

  fake.mouse.present = true;
  ShowMouseCursor(run);
  EXPECT_TRUE(fake.mouse.CursorVisible());
  ShowMouseCursor(run);  // never above 0
  HideMouseCursor(run);
  EXPECT_FALSE(fake.mouse.CursorVisible());
  HideMouseCursor(run);
  ShowMouseCursor(run);
  EXPECT_FALSE(fake.mouse.CursorVisible());  // two hides need two shows
  ShowMouseCursor(run);
  EXPECT_TRUE(fake.mouse.CursorVisible());
}

}  // namespace
}  // namespace zelmor::testing

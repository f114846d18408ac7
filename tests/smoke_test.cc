/*
 * One RunProgram call on a fake platform, where any result from 0 up passes.
 */
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "run/run_sequence.h"

namespace zelmor::testing {
namespace {

TEST(Smoke, FakePlatformRunsTheProgram) {
  FakePlatform fake;
  EXPECT_GE(RunProgram(fake.Get()), 0);
}

}  // namespace
}  // namespace zelmor::testing

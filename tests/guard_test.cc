// The guard: a failed operation is handed to the handler at the point of failure and performed
// again when the handler returns; a handler that fails itself is never entered again.
#include "foundation/guard.h"

#include <gtest/gtest.h>

#include <new>

#include "fake_platform.h"

namespace zelmor::testing {
namespace {

int g_entries = 0;

TEST(Guard, TheOperationIsPerformedAgainWhenTheHandlerReturns) {
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  g_entries = 0;
  run.error_handler = [](zelmor::Run&, const DosError& error) {
    ++g_entries;
    EXPECT_EQ(error.code, dos::kPermissionDenied);
  };
  int calls = 0;
  Guard(run, [&] { return ++calls < 3 ? DosError::Of(dos::kPermissionDenied) : DosError::Ok(); });
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(g_entries, 2);
}

TEST(Guard, MemoryThatRunsOutInTheOperationIsError7) {
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  run.error_handler = [](zelmor::Run&, const DosError& error) { EndRun(error.code); };
  try {
    Guard(run, []() -> DosError { throw std::bad_alloc(); });
    FAIL() << "the run went on";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, dos::kOutOfMemory);
  }
}

TEST(Guard, AHandlerThatFailsItselfIsNeverEnteredAgain) {
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  g_entries = 0;
  run.error_handler = [](zelmor::Run&, const DosError&) {
    ++g_entries;
    throw std::bad_alloc();
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      RaiseError(run, DosError::Of(dos::kDiskFull));
      FAIL() << "the run went on";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exit_code, dos::kDiskFull);  // the error it was handling
    }
  }
  EXPECT_TRUE(run.handler_failed);
  EXPECT_EQ(g_entries, 1);
}

TEST(Guard, AHandleThatIsNotOpenIsABadFileNumber) {
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  run.error_handler = [](zelmor::Run&, const DosError& error) { EndRun(error.code); };
  try {
    FileLength(run, handle::kUsersFile);
    FAIL() << "the run went on";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, dos::kBadFileNameOrNumber);
  }
}

}  // namespace
}  // namespace zelmor::testing

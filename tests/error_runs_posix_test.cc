// Whole runs against a second real POSIX process that locks a whole file (as lockf takes it):
// no sharing mode, so the file is there and its reads wait. On Windows such a lock refuses the
// reads too, which wine does not do; there the fault layer drives the same path.
#include <gtest/gtest.h>

#include "board_run.h"
#include "lock_holder.h"

namespace zelmor::testing {
namespace {

// A second real process locks a whole file (length 0 from 0, as lockf takes it): that is no
// sharing mode, so the file is there, and its first open for reading is refused and retried;
// the other process lets go during the first wait and the run completes.
TEST(ErrorRunsPosix, AWholeFileLockOfAnotherProcessIsWaitedForNotTakenForAMissingFile) {
  struct Case {
    const char* file;
    const char* log;
  } cases[] = {
      {kOptionsFile, "QUORVAN.ERR"},
      {kPCBoardDatFile, "PCB/QUORVAN.ERR"},
      {kUsersFile, "PCB/QUORVAN.ERR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    BoardRun run;
    run.fake.files = run.fake.host_files.get();
    LockHolder other(run.fake.Host(c.file));
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(other.WriteLock(0, 0));
    bool released = false;
    Platform platform = run.fake.Get();
    run.display = std::make_unique<RecordingDisplay>(run.fake.screen, run.fake.clock);
    run.display->on_wait = [&](size_t) {
      if (!released) released = other.Unlock(0, 0);
    };
    platform.display = run.display.get();
    EXPECT_EQ(RunProgram(platform), 0);
    EXPECT_TRUE(released);
    EXPECT_EQ(run.LogLines(c.log), Concat({kHeader, RetryLines(1, 1)}));
    EXPECT_EQ(run.Level(0), 10);
    EXPECT_EQ(run.Level(2), 10);
  }
}

}  // namespace
}  // namespace zelmor::testing

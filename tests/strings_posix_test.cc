// DeleteIfExists against the POSIX host's own refusals: a folder whose write bits are off.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fake_platform.h"
#include "foundation/run_state.h"
#include "support/strings.h"

namespace zelmor::testing {
namespace {

// A file in a directory the program may not change cannot be deleted (root may, so the case
// only holds for other users).
TEST(DeleteIfExists, AFileThatCannotBeDeletedFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root may delete in any directory";
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  run.error_handler = [](zelmor::Run&, const DosError&) {
    ADD_FAILURE() << "the error handler ran";
  };
  fake.WriteFile("RO/KEEP.TXT", "x");
  ASSERT_EQ(chmod(fake.Host("RO").c_str(), 0555), 0);
  EXPECT_FALSE(DeleteIfExists(run, "C:\\RO\\KEEP.TXT"));
  EXPECT_TRUE(fake.Exists("RO/KEEP.TXT"));
}

}  // namespace
}  // namespace zelmor::testing

// The cap on the records one pass may change: counted by the pass's own test before the walk,
// and a pass over it changes nothing (no record, no bulletin, no journal, no notice list) and
// ends with its own code; the preview says what the cap would do.
#include "enforce/pass_cap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "package_fixture.h"
#include "programs/preview/preview.h"
#include "run/run_sequence.h"
#include "snapshot.h"

namespace zelmor::testing {
namespace {

// Four users, three of them selected by 20:10:50.
Board CapBoard() {
  Board board;
  board.options.flags1 = 0x08 | 0x04;  // notices and the count reset
  board.users = UserRecordBytes("SYSOP", 110, 0, 900, 1) + UserRecordBytes("ANN", 20, 0, 60, 2) +
                UserRecordBytes("BOB", 20, 0, 70, 3) + UserRecordBytes("CAROL", 20, 0, 80, 4);
  return board;
}

TEST(PassCap, APassOverItsCapChangesNothingAndSaysHowManyItWouldHave) {
  struct Case {
    std::string setting;
    int code;
    std::string line;  // empty: the pass runs
  } cases[] = {
      {"3", 0, ""},
      {"2", strict_exit::kCapRefused,
       "Zelmor: the pass would change 3 records, more than ZELMOR_MAX_CHANGES=2 allows (at most "
       "2 records); no record was changed."},
      {"75%", 0, ""},
      {"50%", strict_exit::kCapRefused,
       "Zelmor: the pass would change 3 records, more than ZELMOR_MAX_CHANGES=50% allows (at "
       "most 2 records (50% of 4)); no record was changed."},
      {"0", strict_exit::kCapRefused, ""},
      {"ten", strict_exit::kCapRefused,
       "Zelmor: ZELMOR_MAX_CHANGES=ten is neither a number of records nor a percentage (such "
       "as 5%); no record was changed."},
      {"", strict_exit::kCapRefused, ""},
      {"150%", strict_exit::kCapRefused, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ZELMOR_MAX_CHANGES=" + c.setting);
    FakePlatform fake;
    const Board board = CapBoard();
    InstallBoard(fake, board);
    fake.environment.entries.push_back("ZELMOR_MAX_CHANGES=" + c.setting);
    fake.environment.tail = "20:10:50";
    const Snapshot before = Take(fake.dir.path());
    EXPECT_EQ(RunProgram(fake.Get()), c.code);
    if (c.code == 0) {
      EXPECT_NE(fake.ReadFile(kUsersFile), board.users);
      EXPECT_EQ(fake.programs.runs.size(), 3u);
      continue;
    }
    // Not a byte written anywhere: the records, the bulletin, the journal, Tmp.dat, the log.
    EXPECT_EQ(Differences(before, Take(fake.dir.path())), std::vector<std::string>{});
    EXPECT_TRUE(fake.programs.runs.empty());
    ASSERT_FALSE(fake.diagnostics.empty());
    if (!c.line.empty()) {
      EXPECT_EQ(fake.diagnostics.back(), c.line);
    }
  }
}

TEST(PassCap, ThePreviewSaysWhatTheCapWouldDo) {
  FakePlatform fake;
  InstallBoard(fake, CapBoard());
  fake.environment.entries.push_back("ZELMOR_MAX_CHANGES=1");
  fake.environment.tail = "20:10:50";
  std::vector<std::string> out;
  EXPECT_EQ(RunPreview(fake.Get(), [&](const std::string& line) { out.push_back(line); }),
            strict_exit::kCapRefused);
  const auto cap = std::find_if(out.begin(), out.end(), [](const std::string& line) {
    return line.rfind("Change cap:", 0) == 0;
  });
  ASSERT_NE(cap, out.end());
  EXPECT_NE(cap->find("allows at most 1 record; the pass would change 3, so it would change "
                      "nothing and end with exit code 246"),
            std::string::npos)
      << *cap;
  // The listing still shows what the pass would do without the cap.
  EXPECT_EQ(std::count_if(out.begin(), out.end(),
                          [](const std::string& line) { return line.rfind("  record ", 0) == 0; }),
            3);
}

// A new level outside 0 to 255 stops the pass at its first selection: the count stops there too.
TEST(PassCap, TheCountStopsWhereThePassWouldStop) {
  FakePlatform fake;
  InstallBoard(fake, CapBoard());
  zelmor::Run run(fake.Get());
  run.error_handler = [](zelmor::Run&, const DosError& error) { EndRun(error.code); };
  RuleList rules;
  rules.push_back(DowngradeRule{});
  PassCap cap;
  cap.valid = true;
  cap.value = 10;
  DowngradeRule& rule = rules[0];
  rule.sec = 20;
  rule.new_sec = 300;
  rule.max_downloads = 65;  // BOB and CAROL; the pass stops at BOB
  CountPassChanges(run, rules, PassFlags{}, "C:\\PCB\\MAIN\\USERS", cap);
  EXPECT_EQ(cap.records, 4u);
  EXPECT_EQ(cap.would_change, 0u);
  rule.new_sec = 10;
  CountPassChanges(run, rules, PassFlags{}, "C:\\PCB\\MAIN\\USERS", cap);
  EXPECT_EQ(cap.would_change, 2u);
  EXPECT_FALSE(run.IsOpen(handle::kUsersFile));
}

}  // namespace
}  // namespace zelmor::testing

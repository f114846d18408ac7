// The real binary on a small board under a temporary directory, headless: exactly the right
// bytes of a real USERS file change, the bulletin is written and the notices reach a stand-in
// Txt2Msg that records its argument vector; and a second process holding a user record with a
// classic fcntl lock makes the pass wait until it lets the record go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "child_program.h"
#include "fake_platform.h"
#include "lock_holder.h"
#include "package_fixture.h"

namespace zelmor::testing {
namespace {

constexpr uint8_t kNoticesAndReset = 0x08 | 0x04;

// Records each run's arguments, one per line between angle brackets, and a line after them.
const char kStandIn[] =
    "#!/bin/sh\n"
    "for a in \"${0##*/}\" \"$@\"; do printf '<%s>\\n' \"$a\"; done >> ARGS.LOG\n"
    "echo '--' >> ARGS.LOG\n";

class E2eBoard {
 public:
  E2eBoard() {
    Board board;
    board.options.flags1 = kNoticesAndReset;
    board.options.bulletin_directory = "C:\\PCB\\GEN\\";
    board.users = UserRecordBytes("JOHN DOE", 20, 5, 57, 1) +
                  UserRecordBytes("JOHN Q PUBLIC", 20, 1, 60, 2) +
                  UserRecordBytes("KEEP ME", 20, 1, 49, 3) +
                  UserRecordBytes("ROOT; rm -rf $HOME", 30, 1, 200, 4) + "tail";
    users_before = board.users;
    InstallBoard(fake, board);
    fake.WriteFile("PCB/GEN/.keep", "");
    fake.WriteFile("QUORVAN/RULES.TXT", "20:10:50\r\n\r\n30:20:100\r\n");
    fake.WriteFile("QUORVAN/NOTICE.TXT", "You were moved.\r\n");
    fake.WriteFile("Txt2Msg", kStandIn);
    chmod(fake.Host("Txt2Msg").c_str(), 0755);
  }

  // Starts zelmor in drive C with the argument; stdin is a pipe the test may write keys to.
  void Start(const std::string& argument) {
    ChildOptions options;
    options.argv = {ZELMOR_BINARY, argument};
    options.env = {"PATH=/usr/bin:/bin", "QUORVAN=C:\\QUORVAN;NS",
                   "QUORVAN_DRIVES=C=" + fake.DriveC()};
    options.cwd = fake.DriveC();
    options.in = ChildStream::Pipe();
    options.out = ChildStream::File(fake.dir.path() + "/out");
    child_ = std::make_unique<ChildProgram>(options);
    ASSERT_TRUE(child_->started());
  }
  void PressKey() { ASSERT_EQ(write(child_->input(), "k", 1), 1); }
  int Wait() {
    child_->CloseInput();
    return ExitCodeOf(child_->Wait());
  }
  int Run(const std::string& argument) {
    Start(argument);
    return Wait();
  }
  std::string Record(size_t r) const { return fake.ReadFile(kUsersFile).substr(r * 400, 400); }
  std::string Before(size_t r) const { return users_before.substr(r * 400, 400); }
  static std::string Changed(std::string record, uint8_t level) {
    record[107] = static_cast<char>(level);
    record.replace(111, 4, std::string(4, '\0'));
    return record;
  }

  FakePlatform fake;
  std::string users_before;

 private:
  std::unique_ptr<ChildProgram> child_;
};

std::string Arguments(const std::string& name) {
  return "<Txt2Msg>\n<-nilr>\n<0>\n<-fSYSOP>\n<-sSecurity Level>\n<-t" + name +
         ">\n<C:\\QUORVAN\\NOTICE.TXT>\n--\n";
}

TEST(EnforceEndToEnd, OneRuleFromTheCommandLine) {
  E2eBoard board;
  ASSERT_EQ(board.Run("20:10:50"), 0) << board.fake.ReadFile("../out");
  EXPECT_EQ(board.Record(0), E2eBoard::Changed(board.Before(0), 10));
  EXPECT_EQ(board.Record(1), E2eBoard::Changed(board.Before(1), 10));
  EXPECT_EQ(board.Record(2), board.Before(2));
  EXPECT_EQ(board.Record(3), board.Before(3));
  EXPECT_EQ(board.fake.ReadFile(kUsersFile).substr(1600), "tail");
  const std::string bulletin = board.fake.ReadFile("PCB/GEN/Zelmor.BLT");
  const std::string john_doe = "@X0FJOHN DOE" + std::string(24, ' ') + "57" + std::string(14, ' ') +
                               "20" + std::string(11, ' ') + "10\r\n";
  EXPECT_NE(bulletin.find(john_doe), std::string::npos) << bulletin;
  EXPECT_NE(bulletin.find(" 2 Users Downgraded @X0F\r\n"), std::string::npos);
  EXPECT_EQ(board.fake.ReadFile("ARGS.LOG"), Arguments("JOHN DOE") + Arguments("JOHN Q PUBLIC"));
  EXPECT_FALSE(board.fake.Exists("Tmp.dat"));
  EXPECT_FALSE(board.fake.Exists("Tmp.lck"));
  // Headless: the final screen's text on standard output.
  EXPECT_NE(board.fake.ReadFile("../out").find("Record 118"), std::string::npos);
}

TEST(EnforceEndToEnd, RuleFileAndANameOfShellCharacters) {
  E2eBoard board;
  ASSERT_EQ(board.Run("@RULES.TXT"), 0) << board.fake.ReadFile("../out");
  EXPECT_EQ(board.Record(0), E2eBoard::Changed(board.Before(0), 10));
  EXPECT_EQ(board.Record(1), E2eBoard::Changed(board.Before(1), 10));
  EXPECT_EQ(board.Record(2), board.Before(2));
  EXPECT_EQ(board.Record(3), E2eBoard::Changed(board.Before(3), 20));
  // The name reaches Txt2Msg as one argument and nothing of it is run.
  EXPECT_EQ(board.fake.ReadFile("ARGS.LOG"),
            Arguments("JOHN DOE") + Arguments("JOHN Q PUBLIC") + Arguments("ROOT; rm -rf $HOME"));
}

TEST(EnforceEndToEnd, RecordHeldByAnotherProcessWaitsUntilItIsLetGo) {
  E2eBoard board;
  LockHolder holder(board.fake.Host(kUsersFile));
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(holder.WriteLock(400, 400));
  board.Start("20:10:50");
  // The pass meets the lock on JOHN Q PUBLIC's record and starts waiting: the error log says so.
  const std::string log_path = "PCB/QUORVAN.ERR";
  for (int i = 0; i < 3000 && board.fake.ReadFile(log_path).find("ReTry #1") == std::string::npos;
       ++i) {
    usleep(10000);
  }
  EXPECT_NE(board.fake.ReadFile(log_path).find("ReTry #1 in 5 Seconds"), std::string::npos);
  // Meanwhile JOHN DOE was changed, and JOHN Q PUBLIC not yet.
  EXPECT_EQ(board.Record(0), E2eBoard::Changed(board.Before(0), 10));
  EXPECT_EQ(board.Record(1), board.Before(1));
  ASSERT_TRUE(holder.Unlock(400, 400));
  board.PressKey();  // the wait ends at a key press
  EXPECT_EQ(board.Wait(), 0);
  EXPECT_EQ(board.Record(1), E2eBoard::Changed(board.Before(1), 10));
  EXPECT_EQ(board.fake.ReadFile(log_path).find("ReTry #2"), std::string::npos);
}

TEST(EnforceEndToEnd, SecondPassInTheSameDirectoryWaitsForTheFirst) {
  E2eBoard board;
  // Another pass holds the notice list's guard, as its sharing mode shows it.
  board.fake.WriteFile("Tmp.lck", "");
  LockHolder other_pass(board.fake.Host("Tmp.lck"));
  ASSERT_TRUE(other_pass.started());
  ASSERT_TRUE(other_pass.WriteLock(kSharingModeOffset, 1));
  board.fake.WriteFile("Tmp.dat", "OTHER PASS NAME          \r\n");
  board.Start("20:10:50");
  const std::string log_path = "PCB/QUORVAN.ERR";
  for (int i = 0; i < 3000 && board.fake.ReadFile(log_path).find("ReTry #1") == std::string::npos;
       ++i) {
    usleep(10000);
  }
  EXPECT_NE(board.fake.ReadFile(log_path).find("ReTry #1 in 5 Seconds"), std::string::npos);
  // Waiting before the walk: no record changed and the other pass's list untouched.
  EXPECT_EQ(board.Record(0), board.Before(0));
  EXPECT_EQ(board.fake.ReadFile("Tmp.dat"), "OTHER PASS NAME          \r\n");
  ASSERT_TRUE(other_pass.Unlock(kSharingModeOffset, 1));
  board.PressKey();
  EXPECT_EQ(board.Wait(), 0);
  EXPECT_EQ(board.Record(0), E2eBoard::Changed(board.Before(0), 10));
  EXPECT_EQ(board.fake.ReadFile("ARGS.LOG"), Arguments("JOHN DOE") + Arguments("JOHN Q PUBLIC"));
}

}  // namespace
}  // namespace zelmor::testing

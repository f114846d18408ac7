// DOS nodes in DOSBox-X and Zelmor's passes on the same users file, measured live: USERNODE.COM
// (dos/usernode.asm) runs on emulated nodes with the settings docs/other-nodes.md gives, doing
// what a node does to its callers' records, while passes of the real binary run on the host.
// Each case runs a few seconds at most; zelmor-soak --dosbox-x runs the long measurement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "dosbox_x.h"
#include "enforce/user_record.h"
#include "eventually.h"
#include "fake_platform.h"
#include "lock_holder.h"
#include "shared_board_posix.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) { return ReadHostFile(path.string()); }

// How long a test waits for what a node in the emulator brings about.
constexpr std::chrono::seconds kNodeWait(20);

class DosboxXSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    dosbox_x_ = FindDosboxX();
    if (!dosbox_x_) {
      std::printf("DOSBox-X not found (DOSBOX_X, ../shared/tools/dosbox-x, PATH): skipping %s\n",
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
      GTEST_SKIP();
    }
    ASSERT_STRNE(ZELMOR_USERNODE_COM, "") << "NASM is missing: run tools/setup.sh";
  }
  // A fresh board for each case, in a folder of its own.
  SharedBoard& Board(int records = 4) {
    const std::string root = dir_.path() + "/board-" + std::to_string(++boards_);
    fs::create_directories(root);
    board_ = std::make_unique<SharedBoard>(root, records, *dosbox_x_, ZELMOR_USERNODE_COM,
                                           ZELMOR_BINARY);
    pass_output_ = root + "/pass.out";
    return *board_;
  }
  std::string Record(int number) { return board_->UsersBytes().substr(400 * number, 400); }
  uint8_t Level(int number) {
    return static_cast<uint8_t>(Record(number)[UserRecord::kSecurityLevelOffset]);
  }
  uint32_t NodeUpdates(int number) {
    return ReadUint32(Record(number), SharedRecord::kCountersOffset);
  }
  const std::string& PassOutput() const { return pass_output_; }
  bool Retried() const { return board_->ErrorLog().find("ReTry #1 ") != std::string::npos; }

  TempDir dir_;
  std::optional<std::string> dosbox_x_;
  std::unique_ptr<SharedBoard> board_;
  int boards_ = 0;
  std::string pass_output_;
};

// Two nodes update records under their locks while passes move the same records back to back,
// and the nodes put back what the passes moved: every update of every side is in the file.
TEST_F(DosboxXSharing, NodesAndPassesLoseNoUpdateOfEitherSide) {
  SharedBoard& board = Board(40);
  const SharingFigures f = MeasureSharing(board, SharingRun{2, /*reader=*/false, 2, {}});
  SCOPED_TRACE(Describe(f));
  EXPECT_GT(f.node_updates, 0u);
  EXPECT_GT(f.rearms, 0u);  // the nodes met the passes' moves and the passes the nodes' re-arms
  // Every move is followed by a re-arm, but the last of a record that stays moved.
  EXPECT_EQ(f.pass_changes, f.rearms + f.moved_at_end);
  EXPECT_EQ(f.lost_node_updates, 0u);
  EXPECT_EQ(f.lost_pass_changes, 0u);
  EXPECT_EQ(f.torn, 0u);
  EXPECT_EQ(f.foreign, 0u);
  EXPECT_EQ(f.passes.other_exits, 0u);
}

// A node reading the users file without locks while passes move its records, and a node
// updates them at a node's pace, finds every record whole: as it was before a write or as the
// write left it. (The host does not make a read wait for a write of the same bytes, so nodes
// that write as fast as they can do tear an unlocked read now and then: zelmor-soak --dosbox-x
// counts those.)
TEST_F(DosboxXSharing, ANodeReadingDuringPassesNeverSeesATornRecord) {
  SharedBoard& board = Board(40);
  SharingRun run{1, /*reader=*/true, 2, {}};
  run.node_pause_ticks = 1;
  const SharingFigures f = MeasureSharing(board, run);
  SCOPED_TRACE(Describe(f));
  EXPECT_GT(f.reads, 0u);
  EXPECT_GT(f.pass_changes, 0u);
  EXPECT_EQ(f.reader_torn, 0u);
  EXPECT_EQ(f.torn, 0u);
  EXPECT_EQ(f.lost_node_updates + f.lost_pass_changes, 0u);
}

// A node holds record 1 under its lock: the pass retries (error 70) until the node has written
// the record and let it go, then moves it with the node's update in it. With the emulator's
// buffered files (`file access tries=0`) the pass reads the record before the node's write has
// reached the file, and the node's close writes its buffered record over the pass's move.
TEST_F(DosboxXSharing, ANodesRecordLockMakesThePassRetryAndThenChangeTheRecord) {
  struct Case {
    int file_access_tries;
    uint32_t updates_the_pass_kept;
    uint8_t level_after_the_close;
  };
  for (const Case& c :
       {Case{3, 1, SharedRecord::kMovedLevel}, Case{0, 0, SharedRecord::kArmedLevel}}) {
    SCOPED_TRACE("file access tries=" + std::to_string(c.file_access_tries));
    SharedBoard& board = Board();
    auto node = board.StartNode("HOLD 1", EmulatorSettings{true, c.file_access_tries});
    ASSERT_TRUE(board.AwaitSignal("HELD.SIG"));
    auto pass = board.StartPass(ChildStream::Pipe(), PassOutput());
    ASSERT_TRUE(Eventually([&] { return Retried(); }, kNodeWait)) << board.ErrorLog();
    EXPECT_TRUE(pass->Running());
    board.Signal("GO.SIG");
    ASSERT_TRUE(board.AwaitSignal("UNLOCKED.SIG"));
    ASSERT_EQ(write(pass->input(), "k", 1), 1);  // the retry window's wait, cut short
    EXPECT_EQ(ShellStatusOf(pass->Wait()), 0) << ReadFile(PassOutput());
    EXPECT_NE(ReadFile(PassOutput()).find("Pass complete."), std::string::npos);
    EXPECT_EQ(board.ErrorLog().find("ReTry #2 "), std::string::npos);
    EXPECT_EQ(Level(1), SharedRecord::kMovedLevel);
    EXPECT_EQ(NodeUpdates(1), c.updates_the_pass_kept);
    for (int other : {0, 2, 3}) EXPECT_EQ(Level(other), SharedRecord::kMovedLevel);
    board.Signal("CLOSE.SIG");
    EXPECT_EQ(ShellStatusOf(node->Wait()), 0);
    EXPECT_EQ(Level(1), c.level_after_the_close);
    EXPECT_EQ(NodeUpdates(1), 1u);
    EXPECT_TRUE(SharedRecordIsWhole(Record(1), 1));
  }
}

enum class SharingLock { kNone, kRead, kWrite, kUnknown };

// The lock another process holds on the sharing byte of the file at path.
SharingLock SharingLockOn(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return SharingLock::kUnknown;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kSharingModeOffset;
  probe.l_len = 1;
  const int got = fcntl(fd, F_GETLK, &probe);
  close(fd);
  if (got != 0) return SharingLock::kUnknown;
  if (probe.l_type == F_UNLCK) return SharingLock::kNone;
  return probe.l_type == F_RDLCK ? SharingLock::kRead : SharingLock::kWrite;
}

// A node holding USERS open in a DOS sharing mode: the emulator shows deny-write as a read lock
// and deny-read or deny-all as a write lock on the byte at 0x100000000, as far as the handle's
// access allows (a read-only handle can hold only a read lock, a write-only one only a write
// lock). A pass retries its read-write open while a read lock is there, treats the file as
// missing under a write lock, and runs at once where there is none: each of the three is met by
// a pass once (what a pass does under each lock is tested in emulator_locks_posix_test.cc).
TEST_F(DosboxXSharing, ANodesSharingModeIsMetAsTheDocsSay) {
  struct Case {
    const char* open_mode;  // DOS open mode: sharing mode in bits 4-6, access in bits 0-2
    const char* what;
    SharingLock lock;
  };
  const Case cases[] = {
      {"42", "deny-none, read-write", SharingLock::kNone},
      {"22", "deny-write, read-write", SharingLock::kRead},
      {"12", "deny-all, read-write", SharingLock::kWrite},
      {"02", "compatibility, read-write", SharingLock::kNone},
      {"20", "deny-write, read-only", SharingLock::kRead},
      {"21", "deny-write, write-only", SharingLock::kNone},
      {"10", "deny-all, read-only", SharingLock::kRead},
      {"11", "deny-all, write-only", SharingLock::kWrite},
      {"32", "deny-read, read-write", SharingLock::kWrite},
      {"30", "deny-read, read-only", SharingLock::kNone},
  };
  std::set<SharingLock> met_by_a_pass;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedBoard& board = Board();
    auto node = board.StartNode(std::string("OPEN ") + c.open_mode, {});
    ASSERT_TRUE(board.AwaitSignal("OPENED.SIG"));
    const std::string users = board.users_folder() + "/USERS";
    EXPECT_EQ(SharingLockOn(users), c.lock);
    if (met_by_a_pass.insert(c.lock).second) {
      auto pass = board.StartPass(ChildStream::Pipe(), PassOutput());
      uint8_t level = SharedRecord::kMovedLevel;
      if (c.lock == SharingLock::kNone) {
        EXPECT_EQ(ShellStatusOf(pass->Wait()), 0);
      } else if (c.lock == SharingLock::kRead) {
        ASSERT_TRUE(Eventually([&] { return Retried(); }, kNodeWait));
        board.Signal("CLOSE.SIG");
        ASSERT_TRUE(board.AwaitSignal("CLOSED.SIG"));
        ASSERT_EQ(write(pass->input(), "k", 1), 1);  // the retry window's wait, cut short
        EXPECT_EQ(ShellStatusOf(pass->Wait()), 0);
      } else {
        EXPECT_EQ(ShellStatusOf(pass->Wait()), 5);
        EXPECT_NE(ReadFile(PassOutput()).find("USERS was not found"), std::string::npos);
        level = SharedRecord::kArmedLevel;
      }
      EXPECT_EQ(Retried(), c.lock == SharingLock::kRead) << board.ErrorLog();
      for (int r = 0; r < board.records(); ++r) EXPECT_EQ(Level(r), level) << "record " << r;
    }
    board.Signal("CLOSE.SIG");
    EXPECT_EQ(ShellStatusOf(node->Wait()), 0);
  }
}

// The emulator takes a sharing mode only as a lock, and Zelmor's own deny-none opens leave none:
// a node's deny-write open made while a pass has USERS open is granted, and the pass goes on
// changing records under it.
TEST_F(DosboxXSharing, ADenyWriteOpenDuringAPassIsGrantedAndThePassGoesOn) {
  SharedBoard& board = Board();
  auto holder = board.StartNode("HOLD 1", {});
  ASSERT_TRUE(board.AwaitSignal("HELD.SIG"));
  auto pass = board.StartPass(ChildStream::Pipe(), PassOutput());
  ASSERT_TRUE(Eventually([&] { return Retried(); }, kNodeWait));  // the pass has USERS open
  auto opener = board.StartNode("OPEN 22", {});
  ASSERT_TRUE(Eventually(
      [&] { return board.Signalled("OPENED.SIG") || board.Signalled("OPENERR.SIG"); }, kNodeWait));
  EXPECT_TRUE(board.Signalled("OPENED.SIG"));
  board.Signal("GO.SIG");  // the holder lets record 1 go; the opener keeps USERS open
  ASSERT_TRUE(board.AwaitSignal("UNLOCKED.SIG"));
  ASSERT_EQ(write(pass->input(), "k", 1), 1);
  EXPECT_EQ(ShellStatusOf(pass->Wait()), 0);
  EXPECT_FALSE(board.Signalled("CLOSED.SIG"));
  EXPECT_EQ(Level(1), SharedRecord::kMovedLevel);
  board.Signal("CLOSE.SIG");
  EXPECT_EQ(ShellStatusOf(holder->Wait()), 0);
  EXPECT_EQ(ShellStatusOf(opener->Wait()), 0);
}

// With `file access tries` above 0 the emulator opens a file that DOS creates for unbuffered
// writes, and on ext4 such a file takes none of its small writes; a file that exists when DOS
// opens it takes them, so creating it, closing it and opening it again works. Elsewhere (tmpfs)
// the new file gets its bytes.
TEST_F(DosboxXSharing, AFileADosProgramCreatesTakesItsWritesOnlyOnceReopened) {
  SharedBoard& board = Board();
  struct statfs where {};
  ASSERT_EQ(statfs(board.drive_c().c_str(), &where), 0);
  constexpr long kExt4 = 0xEF53;
  for (int tries : {3, 0}) {
    SCOPED_TRACE("file access tries=" + std::to_string(tries));
    for (const char* name : {"NEW.TXT", "LATER.TXT", "COPY.TXT"})
      fs::remove(fs::path(board.drive_c()) / name);
    auto dos = board.StartDos({"ECHO created>NEW.TXT", "TYPE NUL>LATER.TXT",
                               "ECHO reopened>>LATER.TXT", "COPY PCB\\PCBOARD.DAT COPY.TXT"},
                              EmulatorSettings{true, tries});
    EXPECT_EQ(ShellStatusOf(dos->Wait()), 0);
    const bool lost = tries > 0 && where.f_type == kExt4;
    EXPECT_EQ(ReadFile(fs::path(board.drive_c()) / "NEW.TXT"), lost ? "" : "created\r\n");
    EXPECT_EQ(ReadFile(fs::path(board.drive_c()) / "COPY.TXT"),
              lost ? "" : ReadFile(fs::path(board.drive_c()) / "PCB/PCBOARD.DAT"));
    EXPECT_EQ(ReadFile(fs::path(board.drive_c()) / "LATER.TXT"), "reopened\r\n");
  }
}

}  // namespace
}  // namespace zelmor::testing

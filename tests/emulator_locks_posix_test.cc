// Zelmor against the host calls each DOS emulator makes for its nodes, copied in a second real
// process: classic fcntl locks on the DOS range, a read lock where the DOS handle is read-only
// (a read-only descriptor can hold no other), and the sharing byte at 0x100000000 as such a
// handle takes it for a deny-all open; open-file-description locks on the DOS range, and flock
// on the emulator's own lock files where it keeps its sharing modes. Both directions are tried:
// the node's lock stops Zelmor, and Zelmor's lock stops the node.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fake_platform.h"
#include "host/posix/files_posix.h"
#include "lock_holder.h"
#include "package_fixture.h"
#include "run/run_sequence.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

struct NodeCalls {
  const char* emulator;
  LockCalls calls;
  bool read_only;  // the DOS handle: read-only handles lock with read locks
};

const NodeCalls kNodes[] = {
    {"classic locks, read-write handle", LockCalls::kClassic, false},
    {"classic locks, read-only handle", LockCalls::kClassic, true},
    {"OFD locks, read-write handle", LockCalls::kOpenFileDescription, false},
    {"OFD locks, read-only handle", LockCalls::kOpenFileDescription, true},
};

class EmulatorLocks : public ::testing::Test {
 protected:
  EmulatorLocks() {
    fake_.WriteFile("USERS", std::string(1200, 'u'));
    fake_.WriteFile("Tmp.lck", "");
  }
  bool NodeLocksRecord(LockHolder& node, bool read_only, off_t start) {
    return read_only ? node.ReadLock(start, 400) : node.WriteLock(start, 400);
  }
  std::unique_ptr<File> Open(Access access) {
    std::unique_ptr<File> file;
    EXPECT_EQ(fake_.files->Open("USERS", OpenMode::kBinary, access, &file).code, 0);
    return file;
  }

  FakePlatform fake_;
};

TEST_F(EmulatorLocks, ANodesRecordLockStopsOnlyThatRecordAndOnlyWhileHeld) {
  for (const NodeCalls& n : kNodes) {
    SCOPED_TRACE(n.emulator);
    LockHolder node(fake_.Host("USERS"), n.read_only, n.calls);
    ASSERT_TRUE(NodeLocksRecord(node, n.read_only, 400));
    std::unique_ptr<File> file = Open(Access::kReadWrite);  // a record lock is no sharing mode
    EXPECT_EQ(file->LockRange(400, 400).code, dos::kPermissionDenied);
    EXPECT_EQ(file->LockRange(0, 400).code, 0);
    EXPECT_EQ(file->LockRange(800, 400).code, 0);
    ASSERT_TRUE(node.Unlock(400, 400));
    EXPECT_EQ(file->LockRange(400, 400).code, 0);
  }
}

TEST_F(EmulatorLocks, ZelmorsRecordLockStopsTheNodesLockCall) {
  for (const NodeCalls& n : kNodes) {
    SCOPED_TRACE(n.emulator);
    std::unique_ptr<File> file = Open(Access::kReadWrite);
    ASSERT_EQ(file->LockRange(400, 400).code, 0);
    LockHolder node(fake_.Host("USERS"), n.read_only, n.calls);
    // The DOS program's lock call fails (a lock violation), on any byte of the record.
    EXPECT_FALSE(NodeLocksRecord(node, n.read_only, 400));
    EXPECT_FALSE(n.read_only ? node.ReadLock(799, 1) : node.WriteLock(799, 1));
    EXPECT_TRUE(NodeLocksRecord(node, n.read_only, 0));
    ASSERT_EQ(file->UnlockRange(400, 400).code, 0);
    EXPECT_TRUE(NodeLocksRecord(node, n.read_only, 400));
  }
}

// A read-only handle can show its deny-all only as a read lock, which reads as deny-write: the
// file may be read (that node cannot be writing it) and every writing access waits.
TEST_F(EmulatorLocks, AReadOnlyDenyAllOpenLetsZelmorReadAndMakesItsWritesWait) {
  LockHolder node(fake_.Host("USERS"), /*read_only=*/true, LockCalls::kClassic);
  ASSERT_TRUE(node.ReadLock(kSharingModeOffset, 1));
  EXPECT_TRUE(fake_.files->CanOpenForReading("USERS"));
  Open(Access::kRead);
  std::unique_ptr<File> file;
  for (Access access : {Access::kWrite, Access::kReadWrite}) {
    EXPECT_EQ(fake_.files->Open("USERS", OpenMode::kBinary, access, &file).code,
              dos::kPermissionDenied);
  }
  EXPECT_EQ(fake_.files->Open("USERS", OpenMode::kAppend, Access::kWrite, &file).code,
            dos::kPermissionDenied);
  EXPECT_EQ(fake_.files->Delete("USERS").code, dos::kPermissionDenied);
  ASSERT_TRUE(node.Unlock(kSharingModeOffset, 1));
  Open(Access::kReadWrite);
}

// The other emulator keeps sharing modes in lock files of its own, with flock: Zelmor does not
// see them, and it does not see Zelmor's guard on the notice list either.
TEST_F(EmulatorLocks, LockFilesOfTheOtherEmulatorAndZelmorsGuardDoNotMeet) {
  const std::string lock_folder = fake_.dir.path() + "/emulator-locks";
  fs::create_directories(lock_folder);
  const std::string users_lock = lock_folder + "/USERS.lck";
  const std::string guard_lock = lock_folder + "/Tmp.lck.lck";
  for (const std::string& path : {users_lock, guard_lock}) std::ofstream(path).put('\0');
  LockHolder deny_all_users(users_lock, false, LockCalls::kOpenFileDescription);
  ASSERT_TRUE(deny_all_users.FlockExclusive());
  EXPECT_TRUE(fake_.files->CanOpenForReading("USERS"));
  std::unique_ptr<File> file = Open(Access::kReadWrite);
  EXPECT_EQ(file->LockRange(0, 400).code, 0);

  std::unique_ptr<SharingGuard> guard;
  ASSERT_EQ(fake_.files->AcquireSharingGuard("Tmp.lck", &guard).code, 0);
  LockHolder node_opens_guard(guard_lock, false, LockCalls::kOpenFileDescription);
  EXPECT_TRUE(node_opens_guard.FlockExclusive());
  // A flock on the file itself does not meet fcntl locks either.
  LockHolder flock_on_users(fake_.Host("USERS"), false, LockCalls::kOpenFileDescription);
  EXPECT_TRUE(flock_on_users.FlockExclusive());
  EXPECT_EQ(file->LockRange(400, 400).code, 0);
}

// A clock that lets the node go once the pass has waited a few times.
class ReleasingClock : public FakeClock {
 public:
  ReleasingClock(LockHolder& node, off_t start) : node_(node), start_(start) {}
  void Sleep(uint64_t micros) override {
    FakeClock::Sleep(micros);
    if (++sleeps_ == 30) released_ = node_.Unlock(start_, 400);
  }
  bool released() const { return released_; }

 private:
  LockHolder& node_;
  off_t start_;
  int sleeps_ = 0;
  bool released_ = false;
};

TEST_F(EmulatorLocks, APassWaitsForEachKindOfNodeLockAndThenChangesTheRecord) {
  for (const NodeCalls& n : kNodes) {
    SCOPED_TRACE(n.emulator);
    FakePlatform fake;
    Board board;
    board.users = UserRecordBytes("ANN", 20, 0, 60, 1) + UserRecordBytes("BOB", 20, 0, 60, 2);
    InstallBoard(fake, board);
    fake.environment.tail = "20:10:50";
    LockHolder node(fake.Host(kUsersFile), n.read_only, n.calls);
    ASSERT_TRUE(NodeLocksRecord(node, n.read_only, 400));
    ReleasingClock clock(node, 400);
    Platform platform = fake.Get();
    platform.clock = &clock;
    EXPECT_EQ(RunProgram(platform), 0);
    EXPECT_TRUE(clock.released());
    const std::string users = fake.ReadFile(kUsersFile);
    EXPECT_EQ(static_cast<int>(users[107]), 10);
    EXPECT_EQ(static_cast<int>(users[400 + 107]), 10);  // changed once the node let it go
    const std::string log = fake.ReadFile("PCB/QUORVAN.ERR");
    EXPECT_NE(log.find("ReTry #1 in 5 Seconds"), std::string::npos);
    EXPECT_EQ(log.find("Aborting"), std::string::npos);
  }
}

// A record a node holds through all 40 retries: the give-up's line names that record and the
// users file it lies in, not PCBoard.dat (which the window and the log name, as they must), and a
// script that asks for the strict codes sees the give-up apart from a complete pass.
TEST_F(EmulatorLocks, AGiveUpNamesTheRecordThatWasHeld) {
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "as the DOS program ended");
    FakePlatform fake;
    Board board;
    board.users = UserRecordBytes("ANN", 20, 0, 60, 1) + UserRecordBytes("BOB", 20, 0, 60, 2);
    InstallBoard(fake, board);
    fake.environment.tail = "20:10:50";
    if (strict) fake.environment.entries.push_back("ZELMOR_STRICT_EXIT=1");
    LockHolder node(fake.Host(kUsersFile), false, LockCalls::kClassic);
    ASSERT_TRUE(node.WriteLock(400, 400));
    EXPECT_EQ(RunProgram(fake.Get()), strict ? strict_exit::kGaveUp : 0);
    ASSERT_FALSE(fake.diagnostics.empty());
    EXPECT_EQ(fake.diagnostics.back(),
              "Zelmor: gave up after 40 retries: another program held "
              "record 2 of " +
                  fake.Host(kUsersFile) + "; the run ended there.");
    EXPECT_EQ(static_cast<int>(fake.ReadFile(kUsersFile)[400 + 107]), 20);
  }
}

}  // namespace
}  // namespace zelmor::testing

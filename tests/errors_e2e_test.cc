// The real binary against a second process that holds a package or PCBoard file with a
// deny-write sharing mode: the existence test passes, the read-write open is refused, the run
// waits in the retry window, and once the other process lets go the run completes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "child_program.h"
#include "fake_platform.h"
#include "lock_holder.h"
#include "package_fixture.h"

namespace zelmor::testing {
namespace {

// The lines of a CR LF text.
std::vector<std::string> CrLfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// One run of the binary on the board under fake's drive C, with a pipe as its keyboard.
class BinaryRun {
 public:
  BinaryRun(const FakePlatform& fake, const std::string& argument)
      : err_(fake.dir.path() + "/err"), child_([&] {
          ChildOptions options;
          options.argv = {ZELMOR_BINARY, argument};
          options.env = {"PATH=/usr/bin:/bin", "QUORVAN=C:\\QUORVAN;NS",
                         "QUORVAN_DRIVES=C=" + fake.DriveC(), "TERM=dumb"};
          options.cwd = fake.DriveC();
          options.in = ChildStream::Pipe();
          options.out = ChildStream::File(fake.dir.path() + "/out");
          options.err = ChildStream::File(err_);
          return options;
        }()) {}
  bool started() const { return child_.started(); }
  // A key press for the program.
  void Press(char key) { ASSERT_EQ(write(child_.input(), &key, 1), 1); }
  // The exit code, or -1 when it did not exit on its own.
  int Wait() {
    child_.CloseInput();
    return ExitCodeOf(child_.Wait());
  }
  bool Running() { return child_.Running(); }
  // What the program wrote to standard error.
  std::string Err() const {
    std::ifstream in(err_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string err_;
  ChildProgram child_;
};

// Waits (polling the file, at most a minute) until the log holds the text or the program
// ended; true when it holds it.
bool AwaitLogText(BinaryRun& run, const FakePlatform& fake, const std::string& log,
                  const std::string& text) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    if (fake.Exists(log) && fake.ReadFile(log).find(text) != std::string::npos) return true;
    if (!run.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

struct Case {
  const char* name;
  const char* held;  // below drive C
  const char* log;   // below drive C
  // The other process's lock: a deny-write sharing mode, or a write lock of the whole file
  // (which is no sharing mode: the file is there and held).
  bool whole_file = false;
};

// Shown by the test lists as the case's name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ErrorsEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(ErrorsEndToEnd, AHeldFileIsRetriedUntilTheOtherProcessLetsGo) {
  const Case& c = GetParam();
  FakePlatform fake;
  Board board;
  board.users = UserRecordBytes("ANN", 20, 1, 60, 1) + UserRecordBytes("BOB", 21, 2, 70, 2);
  InstallBoard(fake, board);
  LockHolder other(fake.Host(c.held), /*read_only=*/!c.whole_file);
  ASSERT_TRUE(other.started());
  if (c.whole_file) {
    ASSERT_TRUE(other.WriteLock(0, 0));
  } else {
    ASSERT_TRUE(other.ReadLock(kSharingModeOffset, 1));  // deny-write
  }

  BinaryRun run(fake, "20:10:50");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(AwaitLogText(run, fake, c.log, "ReTry #1 in 5 Seconds"));
  ASSERT_TRUE(other.Unlock(0, 0));
  run.Press(' ');  // ends the wait at once: the retry now finds the file free
  EXPECT_EQ(run.Wait(), 0);

  const std::vector<std::string> lines = CrLfLines(fake.ReadFile(c.log));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(63, '*'));
  // "MM-DD-YY (HH:MM) Quorvandix v1.0" in local time.
  ASSERT_EQ(lines[1].size(), 32u);
  EXPECT_EQ(lines[1].substr(2, 1) + lines[1].substr(5, 1) + lines[1].substr(8, 2) +
                lines[1].substr(12, 1) + lines[1].substr(15),
            "-- (:) Quorvandix v1.0");
  EXPECT_EQ(lines[2], "  ReTry #1 in 5 Seconds");
  // The run completed: ANN is downgraded, BOB is not.
  const std::string users = fake.ReadFile(kUsersFile);
  EXPECT_EQ(static_cast<uint8_t>(users[107]), 10);
  EXPECT_EQ(static_cast<uint8_t>(users[400 + 107]), 21);
  EXPECT_TRUE(fake.Exists("Zelmor.BLT") || fake.Exists("PCB/Zelmor.BLT"));
}

INSTANTIATE_TEST_SUITE_P(
    HeldFiles, ErrorsEndToEnd,
    ::testing::Values(
        // Read at start-up, refused to the validation's read-write open, before any run
        // configuration is read: the log lies at the root of the drive.
        Case{"OptionsFile", kOptionsFile, "QUORVAN.ERR"},
        // Refused to the pass's read-write open: the log lies beside PCBoard.
        Case{"UsersFile", kUsersFile, "PCB/QUORVAN.ERR"},
        // Locked whole, from 0 to its end: found, and refused to the first open for reading.
        Case{"WholeOptionsFile", kOptionsFile, "QUORVAN.ERR", true},
        Case{"WholePCBoardDat", kPCBoardDatFile, "PCB/QUORVAN.ERR", true},
        Case{"WholeUsersFile", kUsersFile, "PCB/QUORVAN.ERR", true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A board whose files name a host file outside the drive folders, by a host path in PCBoard.dat
// or by a link in the users file's place: the pass stops as for a missing users file (exit
// code 5), the file outside is not touched, and for the link standard error names both ends.
TEST(BoardPathsEndToEnd, AUsersFileOutsideTheDriveFoldersIsNeverReached) {
  for (bool by_link : {false, true}) {
    SCOPED_TRACE(by_link ? "a link" : "a host path in PCBoard.dat");
    FakePlatform fake;
    Board board;
    board.users = UserRecordBytes("ANN", 20, 1, 60, 1);
    InstallBoard(fake, board);
    const std::string victim = fake.dir.path() + "/elsewhere/VICTIM";
    std::filesystem::create_directories(fake.dir.path() + "/elsewhere");
    { std::ofstream(victim, std::ios::binary) << board.users; }
    if (by_link) {
      std::filesystem::remove(fake.Host(kUsersFile));
      std::filesystem::create_symlink(victim, fake.Host(kUsersFile));
    } else {
      fake.WriteFile(kPCBoardDatFile, PCBoardDatBytes(victim));
    }
    BinaryRun run(fake, "20:10:50");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.Wait(), 5);
    std::ifstream in(victim, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              board.users);
    if (by_link) {
      EXPECT_NE(run.Err().find("Refused " + fake.Host(kUsersFile) + ": the link"),
                std::string::npos)
          << run.Err();
    }
  }
}

}  // namespace
}  // namespace zelmor::testing

// The real binary against a second process that holds a package or PCBoard file with a
// deny-write sharing mode: the existence test passes, the read-write open is refused, the run
// waits in the retry window, and once the other process lets go the run completes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
      : child_([&] {
          ChildOptions options;
          options.argv = {ZELMOR_BINARY, argument};
          options.env = {"PATH=/usr/bin:/bin", "QUORVAN=C:\\QUORVAN;NS",
                         "QUORVAN_DRIVES=C=" + fake.DriveC(), "TERM=dumb"};
          options.cwd = fake.DriveC();
          options.in = ChildStream::Pipe();
          options.out = ChildStream::File(fake.dir.path() + "/out");
          options.err = ChildStream::File(fake.dir.path() + "/err");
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

 private:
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
  const char* held;  // below drive C
  const char* log;   // below drive C
};

// Shown by the test lists as the held file.
void PrintTo(const Case& c, std::ostream* out) { *out << c.held; }

class ErrorsEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(ErrorsEndToEnd, AHeldFileIsRetriedUntilTheOtherProcessLetsGo) {
  const Case& c = GetParam();
  FakePlatform fake;
  Board board;
  board.users = UserRecordBytes("ANN", 20, 1, 60, 1) + UserRecordBytes("BOB", 21, 2, 70, 2);
  InstallBoard(fake, board);
  LockHolder other(fake.Host(c.held), /*read_only=*/true);
  ASSERT_TRUE(other.started());
  ASSERT_TRUE(other.ReadLock(kSharingModeOffset, 1));  // deny-write

  BinaryRun run(fake, "20:10:50");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(AwaitLogText(run, fake, c.log, "ReTry #1 in 5 Seconds"));
  ASSERT_TRUE(other.Unlock(kSharingModeOffset, 1));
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
        Case{kOptionsFile, "QUORVAN.ERR"},
        // Refused to the pass's read-write open: the log lies beside PCBoard.
        Case{kUsersFile, "PCB/QUORVAN.ERR"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      return std::string(info.index == 0 ? "OptionsFile" : "UsersFile");
    });

}  // namespace
}  // namespace zelmor::testing

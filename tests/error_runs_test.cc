// Whole runs through the fake platform that meet errors: an error at start-up before any run
// configuration is read, an error after the validation marked Quorvan.cfg, files that another
// process holds (refused opens, the notice list's guard, a sharing-mode lock of a second real
// process) and their retries across the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "fault_file_system.h"
#include "handler_fixture.h"
#include "other_node.h"
#include "package_fixture.h"
#include "run/run_sequence.h"

namespace zelmor::testing {
namespace {

using Lines = std::vector<std::string>;

const Lines& kHeader = kLogEntryHeader;

// A board with three users (ANN and CAROL selected by 20:10:50, notices on) under the fake
// platform, its files reached through the fault-injecting file system.
struct BoardRun : HandlerTest {
  BoardRun() : faulty(fake.host_files.get()) {
    board.users = UserRecordBytes("ANN", 20, 1, 60, 1) + UserRecordBytes("BOB", 21, 2, 70, 2) +
                  UserRecordBytes("CAROL", 20, 3, 80, 3);
    board.options.flags1 = 0x08;  // notices
    InstallBoard(fake, board);
    fake.environment.tail = "20:10:50";
    fake.files = &faulty;
  }

  int RunWhole() {
    Platform platform = fake.Get();
    display = std::make_unique<RecordingDisplay>(fake.screen, fake.clock);
    platform.display = display.get();
    return RunProgram(platform);
  }

  // The level byte of user record r.
  uint8_t Level(int r) const {
    return static_cast<uint8_t>(fake.ReadFile(kUsersFile)[r * 400 + 107]);
  }

  Board board;
  FaultInjectingFileSystem faulty;
};

// The number (from 1) of the first operation that starts with `prefix` in an undisturbed run.
int OperationNumber(const std::string& prefix) {
  BoardRun undisturbed;
  undisturbed.RunWhole();
  const auto& log = undisturbed.faulty.log();
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].rfind(prefix, 0) == 0) return static_cast<int>(i) + 1;
  return 0;
}

class ErrorRuns : public ::testing::Test, public BoardRun {};

TEST_F(ErrorRuns, AnUndisturbedRunLogsNothing) {
  EXPECT_EQ(RunWhole(), 0);
  EXPECT_EQ(Level(0), 10);
  EXPECT_EQ(Level(1), 21);
  EXPECT_FALSE(fake.Exists("QUORVAN.ERR"));
  EXPECT_FALSE(fake.Exists("PCB/QUORVAN.ERR"));
}

// Quorvan.opt goes away between its existence test and its opening: error 53 in the start-up
// instance, before any run configuration has been read, so the log lies at the root of the
// current drive.
TEST_F(ErrorRuns, AnOptionsFileNotFoundAtStartUpIsLoggedAtTheRoot) {
  faulty.FailPath("Quorvan.opt", dos::kFileNotFound, 1);
  EXPECT_EQ(RunWhole(), 53);
  EXPECT_EQ(LogLines("QUORVAN.ERR"),
            (Lines{kAsterisks, kDateLine, "File not found:", "  Error Code 0:66"}));
  EXPECT_EQ(fake.screen.RowText(12).substr(11, 15), "File not found:");
  EXPECT_EQ(fake.screen.RowText(15).substr(11, 22), "C:\\QUORVAN\\Quorvan.opt");
  EXPECT_EQ(Level(0), 20);
}

// Any error after Quorvan.cfg has been opened in the start-up validation names Quorvan.cfg,
// whatever the failing operation was; the code line names the validation.
TEST_F(ErrorRuns, AnErrorAfterTheValidationOpenedQuorvanCfgNamesIt) {
  const int length = OperationNumber("Length C:\\QUORVAN\\Quorvan.cfg");
  ASSERT_GT(length, 0);
  faulty.FailAt(length, dos::kBadFileNameOrNumber);
  EXPECT_EQ(RunWhole(), 52);
  EXPECT_EQ(LogLines("QUORVAN.ERR"),
            (Lines{kAsterisks, kDateLine, "File not found:", "  Error Code 0:1"}));
  EXPECT_EQ(fake.screen.RowText(15).substr(11, 22), "C:\\QUORVAN\\Quorvan.cfg");
}

// A disk full in the bulletin: the log goes beside PCBoard, the run ends with 61. The code line
// names the validation, the procedure entered last that sets it.
TEST_F(ErrorRuns, AnErrorInThePassIsLoggedBesidePCBoard) {
  const int write = OperationNumber("Write C:\\PCB\\Zelmor.BLT");
  const int first_bulletin_write = write > 0 ? write : OperationNumber("Write Zelmor.BLT");
  ASSERT_GT(first_bulletin_write, 0);
  faulty.FailAt(first_bulletin_write, dos::kDiskFull);
  EXPECT_EQ(RunWhole(), 61);
  EXPECT_EQ(LogLines("PCB/QUORVAN.ERR"),
            (Lines{kAsterisks, kDateLine, "Disk full", "  Error Code 0:1"}));
  EXPECT_FALSE(fake.Exists("QUORVAN.ERR"));
}

// Quorvan.opt held at start-up, freed for the retry: the run goes on and completes.
TEST_F(ErrorRuns, AnOptionsFileHeldAtStartUpIsRetriedAndTheRunCompletes) {
  faulty.FailPath("Quorvan.opt", dos::kPermissionDenied, 1);
  EXPECT_EQ(RunWhole(), 0);
  EXPECT_EQ(LogLines("QUORVAN.ERR"), Concat({kHeader, RetryLines(1, 1)}));
  EXPECT_EQ(Level(0), 10);
  EXPECT_EQ(Level(2), 10);
  EXPECT_EQ(fake.programs.runs.size(), 2u);  // the notices went out
}

// The USERS file refused three times, then the notice list's guard held for good: both in the
// enforcement instance, so the guard starts at retry 4 and the run gives up after 37 more.
TEST_F(ErrorRuns, TwoHeldFilesOfThePassShareItsFortyRetries) {
  faulty.FailPath("USERS", dos::kPermissionDenied, 3);
  faulty.FailPath("Tmp.lck", dos::kPermissionDenied, 1000);
  EXPECT_EQ(RunWhole(), 0);
  const Lines details = {"  Permission denied opening file :", "  C:\\PCB\\PCBoard.dat",
                         "  Error Code 0:1"};
  EXPECT_EQ(LogLines("PCB/QUORVAN.ERR"), Concat({kHeader,
                                                 RetryLines(1, 1),
                                                 kHeader,
                                                 details,
                                                 RetryLines(2, 3),
                                                 RetryLines(4, 40),
                                                 {"  Tried 40 Times.  Aborting."}}));
  EXPECT_EQ(Level(0), 20);  // the walk never began
  EXPECT_TRUE(fake.programs.runs.empty());
  EXPECT_EQ(fake.screen.foreground(), 15);
  EXPECT_EQ(fake.screen.cursor_row(), 23);
}

// Retries of the start-up instance (the options read at start-up) leave the pass's own 40.
TEST_F(ErrorRuns, StartUpRetriesDoNotUseUpThePasssRetries) {
  faulty.FailPath("Quorvan.opt", dos::kPermissionDenied, 2);  // the first open and its retry
  faulty.FailPath("USERS", dos::kPermissionDenied, 1);
  EXPECT_EQ(RunWhole(), 0);
  const Lines details = {"  Permission denied opening file :", "  C:\\QUORVAN\\Quorvan.opt",
                         "  Error Code 0:66"};
  EXPECT_EQ(LogLines("QUORVAN.ERR"),
            Concat({kHeader, RetryLines(1, 1), kHeader, details, RetryLines(2, 2)}));
  // The pass's entry is its instance's first: with its header, as retry 1.
  EXPECT_EQ(LogLines("PCB/QUORVAN.ERR"), Concat({kHeader, RetryLines(1, 1)}));
  EXPECT_EQ(Level(0), 10);
}

// Another node holds a file, and lets go during the first wait: the run completes.
// With a deny-write sharing mode the existence test passes and the read-write open is refused:
// USERS to the pass, Quorvan.opt (read at start-up) to the validation, retried by the
// configuration instance. A whole-file lock (length 0 from 0, as lockf takes it) is no sharing
// mode, so the file is there, and its first open for reading is refused and retried.
TEST(ErrorRunsHeldByAnotherProcess, ALockIsWaitedForAndNotTakenForAMissingFile) {
  const struct {
    const char* name;
    std::string held;
    const char* log;
    bool whole_file;
  } cases[] = {
      {"a sharing mode on the USERS file", kUsersFile, "PCB/QUORVAN.ERR", false},
      {"a sharing mode on the options file", kOptionsFile, "QUORVAN.ERR", false},
      {"a whole-file lock on the options file", kOptionsFile, "QUORVAN.ERR", true},
      {"a whole-file lock on PCBoard.dat", kPCBoardDatFile, "PCB/QUORVAN.ERR", true},
      {"a whole-file lock on the USERS file", kUsersFile, "PCB/QUORVAN.ERR", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoardRun r;
    r.fake.files = r.fake.host_files.get();
    // Wine does not refuse the reads a lock covers, as Windows does.
    if (c.whole_file && UnderWine()) continue;
    OtherNode other(r.fake.Host(c.held));
    ASSERT_TRUE(c.whole_file ? other.LockWholeFile() : other.HoldDenyWrite());
    bool released = false;
    Platform platform = r.fake.Get();
    r.display = std::make_unique<RecordingDisplay>(r.fake.screen, r.fake.clock);
    r.display->on_wait = [&](size_t) {
      if (!released) released = other.Release();
    };
    platform.display = r.display.get();
    EXPECT_EQ(RunProgram(platform), 0);
    EXPECT_TRUE(released);
    EXPECT_EQ(r.LogLines(c.log), Concat({kHeader, RetryLines(1, 1)}));
    EXPECT_EQ(r.Level(0), 10);
    EXPECT_EQ(r.Level(1), 21);
    EXPECT_EQ(r.Level(2), 10);
  }
}

// Read-only board files stop the pass with error 75 whoever runs it, root included: the users
// file before any record is written, the bulletin (under its line limit) before the walk.
TEST_F(ErrorRuns, AReadOnlyFileStopsThePassAsForEveryAccount) {
  for (const char* file : {kUsersFile, "Zelmor.BLT"}) {
    SCOPED_TRACE(file);
    BoardRun run;
    run.fake.files = run.fake.host_files.get();
    run.fake.WriteFile("Zelmor.BLT", "old line\r\n");
    ASSERT_EQ(chmod(run.fake.Host(file).c_str(), 0444), 0);
    const std::string users = run.fake.ReadFile(kUsersFile);
    EXPECT_EQ(run.RunWhole(), dos::kPathFileAccessError);
    EXPECT_EQ(run.fake.ReadFile(kUsersFile), users);
    EXPECT_EQ(run.fake.ReadFile("Zelmor.BLT"), "old line\r\n");
    EXPECT_TRUE(run.fake.programs.runs.empty());
  }
}

}  // namespace
}  // namespace zelmor::testing

#include "enforce/pcboard_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "enforce_fixture.h"
#include "foundation/guard.h"

namespace zelmor::testing {
namespace {

struct LocateCase {
  const char* what;
  std::string pcboard_directory;
  std::string dat_file;  // below drive C; "" for none
  std::string dat;
  std::string users_path;  // expected, or "" when the run stops
  // -1 where LocateUsersFile is expected to return normally; otherwise the code the run ends with.
  int exit_code;
  std::string row2;  // the file message naming the path, when it stops with 5
};

// PCBoard.dat with a line of a megabyte of junk (no line end, CR or end-of-file mark in it)
// in place of line 10.
std::string WithJunkLine(const std::string& users) {
  std::string junk;
  for (size_t i = 0; i < (1u << 20); ++i) {
    // 251 is prime, so the values step through 0 to 250 before repeating. The three bytes that
    // could end a line or the file become x, which keeps the junk a single line.
    const char c = static_cast<char>(i * 131 % 251);
    junk += (c == '\r' || c == '\n' || c == 0x1A) ? 'x' : c;
  }
  std::string dat = PCBoardDatBytes(users);
  const size_t line10 = dat.find("line 10\r\n");
  return dat.replace(line10, 7, junk);
}

TEST(LocateUsersFile, LinesOfPCBoardDat) {
  const std::string users = "C:\\PCB\\MAIN\\USERS";
  const LocateCase cases[] = {
      {"line 29", "C:\\PCB", kPCBoardDatFile, PCBoardDatBytes(users), users, -1, ""},
      {"blanks around line 29", "C:\\PCB", kPCBoardDatFile, PCBoardDatBytes("  " + users + "  "),
       users, -1, ""},
      {"tab and NUL around line 29", "C:\\PCB", kPCBoardDatFile,
       PCBoardDatBytes("\t" + users + std::string(3, '\0')), users, -1, ""},
      {"blank directory: the root of the current drive", "", "pcboard.dat", PCBoardDatBytes(users),
       users, -1, ""},
      {"a line of a megabyte", "C:\\PCB", kPCBoardDatFile, WithJunkLine(users), users, -1, ""},
      {"more than 100 lines", "C:\\PCB", kPCBoardDatFile, PCBoardDatBytes(users, 150), users, -1,
       ""},
      {"99 lines", "C:\\PCB", kPCBoardDatFile, PCBoardDatBytes(users, 99), "", 62, ""},
      {"28 lines", "C:\\PCB", kPCBoardDatFile, PCBoardDatBytes(users, 28), "", 62, ""},
      {"missing PCBoard.dat", "C:\\NOPCB", "", "", "", 5, "  C:\\NOPCB\\PCBOARD.DAT Record 87"},
      {"line 29 names no file", "C:\\PCB", kPCBoardDatFile,
       PCBoardDatBytes("C:\\PCB\\MAIN\\NOUSERS"), "", 5, "  C:\\PCB\\MAIN\\NOUSERS Record 87"},
      {"line 29 blank", "C:\\PCB", kPCBoardDatFile, PCBoardDatBytes(std::string(25, '\0')), "", 5,
       "   Record 87"},
  };
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(c.what);
    PreparedRun prepared;
    prepared.fake.WriteFile(kRunConfigFile, RunConfigBytes(c.pcboard_directory));
    // Any PCBoard.dat already in the usual place goes first, so that a case finds only the file it
    // writes itself. Removing a file that is not there is no error.
    std::filesystem::remove(prepared.fake.Host(kPCBoardDatFile));
    if (!c.dat_file.empty()) prepared.fake.WriteFile(c.dat_file, c.dat);
    zelmor::Run& run = prepared.Start();
    // Stays empty when the run stops, because the assignment is never reached; that is why such
    // cases expect an empty path.
    std::string path;
    EXPECT_EQ(prepared.ExitCodeOf([&] { path = LocateUsersFile(run); }), c.exit_code);
    EXPECT_EQ(path, c.users_path);
    EXPECT_EQ(run.current_file_id, FileId::kPCBoardDat);
    if (c.exit_code == -1) {
      EXPECT_FALSE(run.IsOpen(handle::kPCBoardDat));
    }
    if (c.exit_code == 5) {
      EXPECT_EQ(prepared.fake.Row(2), c.row2);
    }
  }
}

// The separator is added even to a blank directory, which gives a path from the root of the
// current drive without a drive letter.
TEST(LocateUsersFile, PathOfPCBoardDat) {
  PreparedRun prepared;
  prepared.fake.WriteFile(kRunConfigFile, RunConfigBytes("C:\\PCB"));
  EXPECT_EQ(PCBoardDatPath(prepared.Start()), "C:\\PCB\\pcboard.dat");
  PreparedRun blank;
  blank.fake.WriteFile(kRunConfigFile, RunConfigBytes(""));
  EXPECT_EQ(PCBoardDatPath(blank.Start()), "\\pcboard.dat");
}

// run_ is null until Install sets it to the run that prepared_ started, so a test calls Install
// before it uses run_.
class UsersFileTest : public ::testing::Test {
 protected:
  void Install(const std::string& users) {
    prepared_.fake.WriteFile(kUsersFile, users);
    run_ = &prepared_.Start();
    OpenUsersFile(*run_, "C:\\PCB\\MAIN\\USERS");
  }
  PreparedRun prepared_;
  zelmor::Run* run_ = nullptr;
};

TEST_F(UsersFileTest, RecordsAreReadAndWrittenWholeInPlace) {
  const std::string tail = "seventeen bytes!!";
  const std::string before = UserRecordBytes("ANN", 20, 1, 2, 1) +
                             UserRecordBytes("BOB", 30, 3, 4, 2) +
                             UserRecordBytes("CAROL", 40, 5, 6, 3) + tail;
  Install(before);
  // The 17 bytes after the third record are no record: 1217 bytes hold three whole records of 400.
  EXPECT_EQ(UsersRecordCount(*run_), 3u);
  // Record indexes count from 0, so index 1 is BOB, at byte 400.
  UserRecord bob = ReadUserRecord(*run_, UserRecordOffset(1));
  EXPECT_EQ(bob.UserName(), "BOB                      ");
  EXPECT_EQ(bob.SecurityLevel(), 30);
  bob.SetSecurityLevel(7);
  WriteUserRecord(*run_, UserRecordOffset(1), bob);
  CloseAllFiles(*run_);
  std::string expected = before;
  // The level is byte 107 of the record, so byte 507 of the file is the only one that may differ;
  // the fill patterns and the tail must come back as they were.
  expected[400 + 107] = 7;
  EXPECT_EQ(prepared_.fake.ReadFile(kUsersFile), expected);
}

TEST_F(UsersFileTest, RecordCutShortIsReadingPastTheEnd) {
  // 799 bytes: the second record lacks its last byte, so it is not counted, and reading it stops
  // with 62 instead of giving a partial record.
  Install(UserRecordBytes("ANN", 20, 1, 2) + std::string(399, 'x'));
  EXPECT_EQ(UsersRecordCount(*run_), 1u);
  EXPECT_EQ(prepared_.ExitCodeOf([&] { ReadUserRecord(*run_, UserRecordOffset(1)); }), 62);
}

TEST_F(UsersFileTest, EmptyFileHasNoRecords) {
  Install("");
  EXPECT_EQ(UsersRecordCount(*run_), 0u);
}

TEST(OpenUsersFile, MissingFileIsAnError) {
  PreparedRun prepared;
  zelmor::Run& run = prepared.Start();
  EXPECT_EQ(prepared.ExitCodeOf([&] { OpenUsersFile(run, "C:\\PCB\\MAIN\\NOUSERS"); }), 53);
}

}  // namespace
}  // namespace zelmor::testing

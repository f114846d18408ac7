#include "enforce/enforcement_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "enforce/bulletin.h"
#include "enforce/progress_pane.h"
#include "enforce/user_record.h"
#include "enforce_fixture.h"
#include "fault_file_system.h"
#include "host/forwarding_files.h"
#include "other_node.h"
#include "package_fixture.h"
#include "run/run_sequence.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

using Argv = std::vector<std::string>;

constexpr uint8_t kNotices = 0x08;
constexpr uint8_t kCountReset = 0x04;

const std::string kHeader =
    "Record 119\r\nRecord 120\r\nRecord 121\r\nRecord 122\r\nRecord 123\r\n\r\n"
    "Record 124\r\nRecord 125\r\n\r\n";

struct User {
  std::string name;
  uint8_t level;
  uint16_t uploads;
  uint16_t downloads;
};

std::string UsersBytes(const std::vector<User>& users) {
  std::string bytes;
  int seed = 0;
  for (const User& u : users)
    bytes += UserRecordBytes(u.name, u.level, u.uploads, u.downloads, ++seed);
  return bytes;
}

// The record's bytes with the fields a selection changes.
std::string Changed(const std::string& users, size_t r, uint8_t level, bool reset) {
  std::string record = users.substr(r * 400, 400);
  record[107] = static_cast<char>(level);
  if (reset) record.replace(111, 4, std::string(4, '\0'));
  return record;
}

UserRecord AsRecord(const std::string& bytes) {
  UserRecord record;
  std::copy(bytes.begin(), bytes.begin() + 400, record.bytes.begin());
  return record;
}

std::string SelectionLine(const User& user, int16_t new_sec) {
  return FormatSelectionLine(AsRecord(UserRecordBytes(user.name, user.level, 0, user.downloads)),
                             new_sec) +
         "\r\n";
}

std::string Summary(int count) {
  return "@X0F(@X0E12-21-95@X0F  @X0E16:05@X0F) @X0A  " + std::to_string(count) +
         " Users Downgraded @X0F\r\n";
}

// One whole run of the program through the fake platform.
class PassTest : public ::testing::Test {
 protected:
  int RunWith(const std::string& tail, const std::vector<User>& users, uint8_t flags = 0,
              const std::string& rule_file = "") {
    users_before_ = UsersBytes(users);
    return RunWithBytes(tail, users_before_, flags, rule_file);
  }
  int RunWithBytes(const std::string& tail, const std::string& users, uint8_t flags = 0,
                   const std::string& rule_file = "") {
    users_before_ = users;
    board_.users = users;
    board_.options.flags1 = flags;
    InstallBoard(fake_, board_);
    if (!rule_file.empty()) fake_.WriteFile("QUORVAN/RULES.TXT", rule_file);
    fake_.environment.tail = tail;
    return RunProgram(fake_.Get());
  }
  std::string Users() const { return fake_.ReadFile(kUsersFile); }
  std::string Bulletin() const { return fake_.ReadFile("Zelmor.BLT"); }
  std::string Record(size_t r) const { return Users().substr(r * 400, 400); }

  FakePlatform fake_;
  Board board_;
  std::string users_before_;
};

TEST_F(PassTest, SelectionTableOfOneRule) {
  // The count is PCBoard's unsigned word: the heaviest downloaders, whose counts have the top
  // bit set, are moved like everyone past the limit.
  const std::vector<User> users = {
      {"AT LIMIT", 20, 3, 50},
      {"BELOW", 20, 3, 49},
      {"OTHER LEVEL", 21, 3, 99},
      {"TOP BIT SET", 20, 3, 32768},
      {"FAR ABOVE", 20, 3, 32767},
      {"FIRST IS NOT SPECIAL", 20, 0, 0},
      {"FORTY THOUSAND", 20, 3, 40000},
      {"HIGHEST COUNT", 20, 3, 65535},
      {"SIXTY", 20, 3, 60},
  };
  const std::vector<size_t> moved = {0, 3, 4, 6, 7, 8};
  EXPECT_EQ(RunWith("20:10:50", users), 0);
  std::string expected = users_before_;
  std::string lines;
  for (size_t r : moved) {
    expected.replace(r * 400, 400, Changed(users_before_, r, 10, false));
    lines += SelectionLine(users[r], 10);
  }
  EXPECT_EQ(Users(), expected);
  EXPECT_EQ(Bulletin(), kHeader + lines + Summary(static_cast<int>(moved.size())));
  EXPECT_FALSE(fake_.Exists("Tmp.dat"));
  EXPECT_EQ(fake_.Row(1), "Record 102");
  EXPECT_EQ(fake_.Row(2), "       Record 118");
  EXPECT_EQ(fake_.screen.At(2, 8).Attribute(), 0x0F);
}

TEST_F(PassTest, HalfALimit) {
  const std::vector<User> users = {{"FIFTY", 20, 0, 50}, {"FIFTY ONE", 20, 0, 51}};
  EXPECT_EQ(RunWith("20:10:50.5", users), 0);
  EXPECT_EQ(Record(0), users_before_.substr(0, 400));
  EXPECT_EQ(Record(1), Changed(users_before_, 1, 10, false));
}

struct ChainCase {
  const char* what;
  std::string rules;
  uint8_t flags;
  uint8_t final_level;
  bool reset;
  std::vector<int> new_levels;  // of the bulletin lines
};

TEST_F(PassTest, ChainsWithinOneVisit) {
  const ChainCase cases[] = {
      {"chain", "20:10:5\r\n10:5:5\r\n", 0, 5, false, {10, 5}},
      {"chain stopped by the reset", "20:10:5\r\n10:5:5\r\n", kCountReset, 10, true, {10}},
      {"reset and a later limit of 0", "20:10:5\r\n10:5:0\r\n", kCountReset, 5, true, {10, 5}},
      {"opposite order", "10:5:5\r\n20:10:5\r\n", 0, 10, false, {10}},
      {"new level equal to the level", "20:20:5\r\n", kCountReset, 20, true, {20}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    Board board;
    const User user{"JOHN DOE", 20, 5, 7};
    board.users = UsersBytes({user});
    board.options.flags1 = c.flags | kNotices;
    InstallBoard(fake, board);
    fake.WriteFile("QUORVAN/RULES.TXT", c.rules);
    fake.environment.tail = "@RULES.TXT";
    EXPECT_EQ(RunProgram(fake.Get()), 0);
    EXPECT_EQ(fake.ReadFile(kUsersFile), Changed(board.users, 0, c.final_level, c.reset));
    std::string lines;
    for (int level : c.new_levels) lines += SelectionLine(user, static_cast<int16_t>(level));
    EXPECT_EQ(fake.ReadFile("Zelmor.BLT"),
              kHeader + lines + Summary(static_cast<int>(c.new_levels.size())));
    EXPECT_EQ(fake.programs.runs.size(), c.new_levels.size());  // one notice per selection
  }
}

TEST_F(PassTest, NewLevelBeyondTheLevelByte) {
  // Without a user at its level the rule never selects, and the pass completes.
  EXPECT_EQ(RunWith("30:300:1", {{"ANN", 20, 0, 99}}), 0);
  EXPECT_EQ(Users(), users_before_);
}

TEST_F(PassTest, NewLevelBeyondTheLevelByteStopsAtTheUser) {
  const std::vector<User> users = {{"ANN", 20, 0, 99}, {"BOB", 30, 0, 99}, {"CAROL", 20, 0, 99}};
  EXPECT_EQ(RunWith("@RULES.TXT", users, 0, "20:10:1\r\n30:300:1\r\n"), 5);
  // ANN stays changed, BOB's line is written and his record is not changed, CAROL is not reached.
  std::string expected = users_before_;
  expected.replace(0, 400, Changed(users_before_, 0, 10, false));
  EXPECT_EQ(Users(), expected);
  EXPECT_EQ(Bulletin(), kHeader + SelectionLine(users[0], 10) + SelectionLine(users[1], 300));
  EXPECT_NE(fake_.screen.RowText(12).find("Misc Error ="), std::string::npos);
}

TEST_F(PassTest, TrailingFragmentIsNeverTouched) {
  const std::string fragment = "17 trailing bytes";
  const std::string users =
      UsersBytes({{"A", 20, 1, 60}, {"B", 20, 2, 70}, {"C", 20, 3, 80}}) + fragment;
  EXPECT_EQ(RunWithBytes("20:10:50", users, kCountReset), 0);
  const std::string after = Users();
  ASSERT_EQ(after.size(), 400u * 3 + 17);
  for (size_t r = 0; r < 3; ++r) EXPECT_EQ(after.substr(r * 400, 400), Changed(users, r, 10, true));
  EXPECT_EQ(after.substr(1200), fragment);
}

TEST_F(PassTest, EmptyUsersFile) {
  EXPECT_EQ(RunWith("20:10:50", {}, kNotices), 0);
  EXPECT_EQ(Users(), "");
  EXPECT_EQ(Bulletin(), kHeader);
  EXPECT_TRUE(fake_.Exists("Tmp.dat"));
  EXPECT_EQ(fake_.ReadFile("Tmp.dat"), "");
  EXPECT_TRUE(fake_.programs.runs.empty());
  EXPECT_EQ(fake_.Row(2), "       Record 118");
}

TEST_F(PassTest, NoSelectionAddsNothingToAnExistingBulletin) {
  fake_.WriteFile("Zelmor.BLT", kHeader + "old\r\n");
  EXPECT_EQ(RunWith("20:10:50", {{"ANN", 20, 0, 1}}), 0);
  EXPECT_EQ(Bulletin(), kHeader + "old\r\n");
  EXPECT_FALSE(fake_.Exists("Tmp.dat"));
}

TEST_F(PassTest, NoticesForThreeSelections) {
  const std::vector<User> users = {{"JOHN DOE", 20, 0, 57},
                                   {"JOHN Q PUBLIC", 20, 0, 60},
                                   {"NOT ME", 30, 0, 60},
                                   {"MARY", 20, 0, 99}};
  std::string list_when_posting;
  fake_.programs.on_run = [&](const Argv&) {
    if (list_when_posting.empty()) list_when_posting = fake_.Exists("Tmp.dat") ? "exists" : "gone";
  };
  EXPECT_EQ(RunWith("20:10:50", users, kNotices), 0);
  const auto& runs = fake_.programs.runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], (Argv{"Txt2Msg", "-nilr", "0", "-fSYSOP", "-sSecurity Level", "-tJOHN DOE",
                           "C:\\QUORVAN\\NOTICE.TXT"}));
  EXPECT_EQ(runs[1][5], "-tJOHN Q PUBLIC");
  EXPECT_EQ(runs[2][5], "-tMARY");
  EXPECT_EQ(list_when_posting, "gone");
  EXPECT_FALSE(fake_.Exists("Tmp.dat"));
  EXPECT_EQ(fake_.Row(2), "       Record 118");
}

TEST_F(PassTest, NameWithAVerticalBarBetweenTwoGoodNames) {
  const std::vector<User> users = {
      {"ANN", 20, 0, 57}, {"EVIL|REBOOT", 20, 0, 57}, {"BOB", 20, 0, 57}};
  EXPECT_EQ(RunWith("20:10:50", users, kNotices), 0);
  ASSERT_EQ(fake_.programs.runs.size(), 2u);
  EXPECT_EQ(fake_.programs.runs[0][5], "-tANN");
  EXPECT_EQ(fake_.programs.runs[1][5], "-tBOB");
  // The user is downgraded and reported all the same.
  EXPECT_EQ(Record(1), Changed(users_before_, 1, 10, false));
}

TEST_F(PassTest, JunkInTheUsersFile) {
  // Records of any bytes: a name of 25 NULs, names with line ends, colour codes and shell
  // characters, random bytes; and a fragment. Only the fields of the selected ones change.
  std::string users;
  users += UserRecordBytes(std::string(25, '\0'), 20, 1, 60, 1);
  users += UserRecordBytes("A\r\nB\x1A@X0C$(reboot)", 20, 1, 61, 2);
  std::string random(400, '\0');
  uint32_t x = 12345;
  for (char& c : random) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  random[107] = 20;
  random[113] = 100;
  random[114] = 0;
  users += random;
  users += UserRecordBytes("`id` \"q\" %PATH% <x>", 20, 1, 62, 3);
  users += std::string(399, '\xFF');
  EXPECT_EQ(RunWithBytes("20:10:50", users, kNotices | kCountReset), 0);
  const std::string after = Users();
  ASSERT_EQ(after.size(), users.size());
  for (size_t r = 0; r < 4; ++r) EXPECT_EQ(after.substr(r * 400, 400), Changed(users, r, 10, true));
  EXPECT_EQ(after.substr(1600), users.substr(1600));
  // The random name may or may not pass the filter; the others get no notice.
  for (const Argv& run : fake_.programs.runs) {
    EXPECT_EQ(run.size(), 7u);
    EXPECT_EQ(run[5].find('\0'), std::string::npos);
  }
  EXPECT_LE(fake_.programs.runs.size(), 1u);
}

TEST_F(PassTest, EveryFailingOperationLeavesWholeRecords) {
  // Fail operation 1, then 2, 3, ... until no fault fires: each run ends with the error (or
  // completes), and every record is either as it was or changed whole; the length stays.
  const std::string users =
      UsersBytes({{"ANN", 20, 1, 57}, {"BOB", 21, 2, 58}, {"CAROL", 20, 3, 59}}) + "frag";
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    FakePlatform fake;
    Board board;
    board.users = users;
    board.options.flags1 = kNotices | kCountReset;
    InstallBoard(fake, board);
    fake.environment.tail = "20:10:50";
    FaultInjectingFileSystem faulty(fake.host_files.get());
    faulty.FailAt(n, n % 2 ? 57 : 61);
    fake.files = &faulty;
    const int exit_code = RunProgram(fake.Get());
    const std::string after = fake.ReadFile(kUsersFile);
    ASSERT_EQ(after.size(), users.size());
    for (size_t r : {0u, 2u}) {
      const std::string record = after.substr(r * 400, 400);
      EXPECT_TRUE(record == users.substr(r * 400, 400) || record == Changed(users, r, 10, true));
    }
    EXPECT_EQ(after.substr(400, 400), users.substr(400, 400));
    EXPECT_EQ(after.substr(1200), "frag");
    if (faulty.faults() == 0) {
      EXPECT_EQ(exit_code, 0);
      break;
    }
    // A failing existence probe reads as a missing file: the orderly stop with exit code 5.
    const bool probe = faulty.log()[n - 1].rfind("CanOpenForReading", 0) == 0;
    EXPECT_TRUE(exit_code == 0 || exit_code == 57 || exit_code == 61 || (probe && exit_code == 5))
        << exit_code << " at " << faulty.log()[n - 1];
    ASSERT_LT(n, 2000);
  }
}

// A display that keeps the screen of every refresh: the pass refreshes once per record.
class SnapshotDisplay : public Display {
 public:
  explicit SnapshotDisplay(const Screen& screen) : screen_(screen) {}
  void Refresh(bool force) override {
    if (!force) walk_frames.push_back(screen_);
  }
  void Suspend() override {}
  void Resume() override {}
  void Finish() override {}
  std::vector<Screen> walk_frames;

 private:
  const Screen& screen_;
};

TEST_F(PassTest, ProgressPaneAfterTheSecondRecord) {
  const std::vector<User> users = {{"ANN", 20, 0, 57}, {"BOB", 21, 0, 3}, {"CAROL", 20, 0, 1}};
  board_.users = UsersBytes(users);
  InstallBoard(fake_, board_);
  fake_.WriteFile("QUORVAN/RULES.TXT", "000020:10:50\r\n21:5:2\r\n");
  fake_.environment.tail = "@RULES.TXT";
  SnapshotDisplay display(fake_.screen);
  Platform platform = fake_.Get();
  platform.display = &display;
  EXPECT_EQ(RunProgram(platform), 0);
  ASSERT_EQ(display.walk_frames.size(), 3u);
  const Screen& frame = display.walk_frames[1];
  // BOB, 3 downloads, tested last by rule 2 (text 21) at his level 21, and 2 selections so far.
  // Interior columns 1 to 57 of interior rows 4, 8 and 13.
  EXPECT_EQ(frame.RowText(7).substr(11, 57),
            "        3                 2                    21        ");
  EXPECT_EQ(frame.RowText(11).substr(11, 57),
            "            BOB               21             3           ");
  EXPECT_EQ(frame.RowText(16).substr(11, 57),
            "                           2                             ");
  EXPECT_EQ(frame.At(11, 25).Attribute(), 0x4F);
  // After the first record the rule field showed rule 2 with ANN's new level 10.
  EXPECT_EQ(display.walk_frames[0].RowText(11).substr(41, 3), "10 ");
}

// The pane's frame and interior (screen rows 3 to 23, columns 11 to 69) as the reference
// screen has them.
void ExpectPaneAsDrawn(const Screen& frame, const Screen& reference, const std::string& what) {
  for (int row = 3; row <= 23; ++row) {
    EXPECT_EQ(frame.RowBytes(row).substr(10, 59), reference.RowBytes(row).substr(10, 59))
        << what << ", row " << row;
    EXPECT_EQ(frame.RowAttributes(row).substr(20, 118),
              reference.RowAttributes(row).substr(20, 118))
        << what << ", row " << row;
  }
}

TEST_F(PassTest, ThePaneAfterARecordNoRuleSelectsIsWhatEveryRulesTextsInTurnLeave) {
  // ANN and DAN are selected; BOB (too few downloads) and CAROL (a level no rule has) are not.
  // Each comes after a selected record, so each is a visit of its own.
  const std::vector<User> users = {
      {"ANN", 20, 0, 57}, {"BOB", 30, 0, 3}, {"DAN", 40, 0, 300}, {"CAROL", 99, 0, 500}};
  board_.users = UsersBytes(users);
  InstallBoard(fake_, board_);
  fake_.WriteFile("QUORVAN/RULES.TXT", "20:10:50\r\n30:20:100\r\n 40:30:250\r\n");
  fake_.environment.tail = "@RULES.TXT";
  SnapshotDisplay display(fake_.screen);
  Platform platform = fake_.Get();
  platform.display = &display;
  EXPECT_EQ(RunProgram(platform), 0);
  ASSERT_EQ(display.walk_frames.size(), 4u);

  // The pane shown field by field, each rule's texts in turn, after the selections before it.
  PreparedRun reference(board_);
  zelmor::Run& run = reference.Start();
  OpenProgressPane(run, 4, 3, false);
  for (auto [r, downgraded] : {std::pair{1u, 1}, std::pair{3u, 2}}) {
    ShowRecordProgress(run, users[r].name, users[r].downloads);
    for (const char* sec_text : {"20", "30", " 40"})
      ShowRuleProgress(run, sec_text, users[r].level);
    ShowDowngradedCount(run, downgraded);
    ExpectPaneAsDrawn(display.walk_frames[r], reference.fake.screen, users[r].name);
  }
  EXPECT_EQ(display.walk_frames[3].RowText(7).substr(57, 4), " 40 ");
  EXPECT_EQ(display.walk_frames[3].RowText(11).substr(41, 3), "99 ");
}

// Records no rule selects that follow one another are one visit, of the last of them: the
// frame after it is the one that visiting each would have left.
TEST_F(PassTest, ARunOfRecordsNoRuleSelectsIsShownAsItsLastRecord) {
  const std::vector<User> users = {
      {"ANN", 20, 0, 57}, {"BOB", 30, 0, 3}, {"CAROL", 99, 0, 500}, {"DAN", 20, 0, 1}};
  board_.users = UsersBytes(users);
  InstallBoard(fake_, board_);
  fake_.environment.tail = "20:10:50";
  SnapshotDisplay display(fake_.screen);
  Platform platform = fake_.Get();
  platform.display = &display;
  EXPECT_EQ(RunProgram(platform), 0);
  ASSERT_EQ(display.walk_frames.size(), 2u);  // ANN, then BOB to DAN

  PreparedRun reference(board_);
  zelmor::Run& run = reference.Start();
  OpenProgressPane(run, 4, 1, false);
  for (size_t r : {1u, 2u, 3u}) {
    ShowRecordProgress(run, users[r].name, users[r].downloads);
    ShowRuleProgress(run, "20", users[r].level);
  }
  ShowDowngradedCount(run, 1);
  ExpectPaneAsDrawn(display.walk_frames[1], reference.fake.screen, "BOB to DAN");
}

TEST_F(PassTest, DiskFullWhileTheBulletinIsWritten) {
  const std::vector<User> users = {{"ANN", 20, 0, 57}, {"BOB", 20, 0, 58}, {"CAROL", 20, 0, 59}};
  board_.users = UsersBytes(users);
  InstallBoard(fake_, board_);
  FaultInjectingFileSystem faulty(fake_.host_files.get());
  fake_.files = &faulty;
  fake_.environment.tail = "20:10:50";
  // Find the operation that writes BOB's bulletin line in a clean run, then fail it.
  int bob_line = 0;
  {
    FakePlatform clean;
    InstallBoard(clean, board_);
    FaultInjectingFileSystem counting(clean.host_files.get());
    clean.files = &counting;
    clean.environment.tail = "20:10:50";
    ASSERT_EQ(RunProgram(clean.Get()), 0);
    int writes = 0;
    for (size_t i = 0; i < counting.log().size(); ++i) {
      const std::string& op = counting.log()[i];
      if (op.find("Write ") == 0 && op.find("Zelmor.BLT") != std::string::npos &&
          ++writes == 9 + 2) {
        bob_line = static_cast<int>(i) + 1;
      }
    }
  }
  ASSERT_GT(bob_line, 0);
  faulty.FailAt(bob_line, 61, true);
  EXPECT_EQ(RunProgram(fake_.Get()), 61);
  // ANN's record and line are in place; BOB's record is not changed; nothing else moved.
  std::string expected = board_.users;
  expected.replace(0, 400, Changed(board_.users, 0, 10, false));
  EXPECT_EQ(Users(), expected);
  EXPECT_EQ(Bulletin(), kHeader + SelectionLine(users[0], 10));
}

// Host paths in the board's own files name folders of the current drive, never the host folders
// they spell: the PCBoard directory of Quorvan.cfg (PCBoard.dat and QUORVAN.ERR), the bulletin
// folder of the options, the users file of PCBoard.dat.
TEST(BoardPathsTest, HostPathsInTheBoardsFilesStayOnTheDrive) {
  struct Case {
    const char* what;
    int exit_code;
  };
  for (const Case& c :
       {Case{"PCBoard directory", 5}, Case{"bulletin folder", 76}, Case{"users file", 5}}) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    Board board;
    board.users = UserRecordBytes("ANN", 20, 1, 60, 1);
    const std::string elsewhere = fake.dir.path() + "/elsewhere";
    if (std::string(c.what) == "bulletin folder")
      board.options.bulletin_directory = elsewhere + "/";
    InstallBoard(fake, board);
    fs::create_directories(elsewhere);
    {
      std::ofstream(elsewhere + "/pcboard.dat", std::ios::binary) << "too short\r\n";
      std::ofstream(elsewhere + "/USERS", std::ios::binary) << board.users;
    }
    if (std::string(c.what) == "PCBoard directory")
      fake.WriteFile(kRunConfigFile, RunConfigBytes(elsewhere));
    if (std::string(c.what) == "users file")
      fake.WriteFile(kPCBoardDatFile, PCBoardDatBytes(elsewhere + "/USERS"));
    fake.environment.tail = "20:10:50";
    EXPECT_EQ(RunProgram(fake.Get()), c.exit_code);
    EXPECT_EQ(std::vector<std::string>{}, [&] {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(elsewhere))
        names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      names.erase(std::remove(names.begin(), names.end(), "USERS"), names.end());
      names.erase(std::remove(names.begin(), names.end(), "pcboard.dat"), names.end());
      return names;
    }());  // no QUORVAN.ERR, no Zelmor.BLT made there
    std::ifstream in(elsewhere + "/USERS", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), board.users);
  }
}

// Another program acting on the USERS file while the pass walks it: after_io runs right after
// each read or write of USERS bytes (its kind and offset), as if that program had been quicker
// than the pass's next step.
class ActingAfterUsersIo : public ForwardingFileSystem {
 public:
  enum class Io { kRead, kWrite };
  explicit ActingAfterUsersIo(FileSystem* inner) : ForwardingFileSystem(*inner) {}
  std::function<void(Io io, uint64_t offset)> after_io;

  DosError Open(std::string_view dos_path, OpenMode mode, Access access,
                std::unique_ptr<File>* file) override {
    DosError e = inner().Open(dos_path, mode, access, file);
    if (!e && dos_path.find("USERS") != std::string_view::npos)
      *file = std::make_unique<UsersFile>(std::move(*file), this);
    return e;
  }

 private:
  class UsersFile : public ForwardingFile {
   public:
    UsersFile(std::unique_ptr<File> inner, ActingAfterUsersIo* owner)
        : ForwardingFile(std::move(inner)), owner_(owner) {}
    DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
      DosError e = inner().ReadAt(offset, buffer, n, got);
      if (owner_->after_io) owner_->after_io(Io::kRead, offset);
      return e;
    }
    DosError WriteAt(uint64_t offset, const void* buffer, size_t n) override {
      DosError e = inner().WriteAt(offset, buffer, n);
      if (owner_->after_io) owner_->after_io(Io::kWrite, offset);
      return e;
    }

   private:
    ActingAfterUsersIo* owner_;
  };
};

// USERS deleted, replaced or cut short by another program in the middle of the pass: the pass
// ends with an error and never claims success, writes no record into a file nobody reads, and
// never grows the file back.
TEST_F(PassTest, UsersFileDeletedReplacedOrCutShortMidPass) {
  const std::vector<User> users = {{"ANN", 20, 0, 57}, {"BOB", 20, 0, 58}, {"CAROL", 21, 0, 1}};
  using Io = ActingAfterUsersIo::Io;
  struct Case {
    const char* what;
    Io io;               // after this kind of access...
    uint64_t at_offset;  // ...at this offset (the walk tests the records from blocks read
                         // ahead; a record's own read is the one under its lock)
    std::function<void(FakePlatform&)> act;
    int exit_code;
    bool bob_reported;
  };
  const std::string users_path = std::string(kUsersFile);
  const Case cases[] = {
      {"deleted", Io::kRead, 400, [&](FakePlatform& f) { fs::remove(f.Host(users_path)); }, 53,
       false},
      {"replaced", Io::kRead, 400,
       [&](FakePlatform& f) {
         f.WriteFile("PCB/MAIN/USERS.NEW", UsersBytes(users));
         fs::rename(f.Host("PCB/MAIN/USERS.NEW"), f.Host(users_path));
       },
       53, false},
      {"replaced after the walk", Io::kWrite, 400,
       [&](FakePlatform& f) {
         f.WriteFile("PCB/MAIN/USERS.NEW", UsersBytes(users));
         fs::rename(f.Host("PCB/MAIN/USERS.NEW"), f.Host(users_path));
       },
       53, true},
      {"cut short", Io::kRead, 400,
       [&](FakePlatform& f) { fs::resize_file(f.Host(users_path), 0); }, 62, false},
      // Each write-back looks at the name in the folder it was found in; a folder put in the
      // place of that folder is found by the look at the whole path before the summary.
      {"its folder replaced", Io::kRead, 400,
       [&](FakePlatform& f) {
         fs::rename(f.Host("PCB/MAIN"), f.Host("PCB/MAIN.OLD"));
         fs::create_directories(f.Host("PCB/MAIN"));
         f.WriteFile(users_path, UsersBytes(users));
       },
       53, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (UnderWine() && std::string_view(c.what) != "cut short") continue;
    FakePlatform fake;
    Board board;
    board.users = UsersBytes(users);
    InstallBoard(fake, board);
    ActingAfterUsersIo acting(fake.host_files.get());
    fake.files = &acting;
    bool acted = false;
    acting.after_io = [&](Io io, uint64_t offset) {
      if (!acted && io == c.io && offset == c.at_offset) {
        acted = true;
        c.act(fake);
      }
    };
    fake.environment.tail = "20:10:50";
    EXPECT_EQ(RunProgram(fake.Get()), c.exit_code);
    EXPECT_NE(fake.Row(1), "Record 102");  // not the final screen of a complete pass
    const std::string bulletin = fake.ReadFile("Zelmor.BLT");
    EXPECT_EQ(bulletin.find("Users Downgraded"), std::string::npos);
    EXPECT_EQ(bulletin.find("BOB") != std::string::npos, c.bob_reported);
    if (c.exit_code == 62) {
      EXPECT_EQ(fake.ReadFile(users_path), "");  // not grown back
    } else if (fake.Exists(users_path)) {
      EXPECT_EQ(fake.ReadFile(users_path), UsersBytes(users));  // the new file is untouched
    }
  }
}

// The record lock against another node holding a user record (an OFD lock of a separate open
// file description conflicts like another process's lock).

// The fake clock, with a hook on every wait: what another node does while the pass waits.
class HookedClock : public Clock {
 public:
  explicit HookedClock(FakeClock& inner) : inner_(inner) {}
  uint64_t Micros() override { return inner_.Micros(); }
  void Sleep(uint64_t micros) override {
    ++sleeps;
    if (on_sleep) on_sleep();
    inner_.Sleep(micros);
  }
  LocalDateTime LocalTime() override { return inner_.LocalTime(); }
  std::function<void()> on_sleep;
  int sleeps = 0;

 private:
  FakeClock& inner_;
};

class RecordLockTest : public ::testing::Test {
 protected:
  RecordLockTest() {
    board_.users = UserRecordBytes("ANN", 20, 1, 60, 1) + UserRecordBytes("BOB", 20, 2, 70, 2) +
                   UserRecordBytes("CAROL", 20, 3, 80, 3);
    InstallBoard(fake_, board_);
    fake_.environment.tail = "20:10:50";
    // The other node's own open of the USERS file.
    EXPECT_FALSE(fake_.host_files->Open("C:\\PCB\\MAIN\\USERS", OpenMode::kBinary,
                                        Access::kReadWrite, &other_node_));
  }
  int RunPass() {
    Platform platform = fake_.Get();
    platform.clock = &clock_;
    return RunProgram(platform);
  }
  void OtherNodeLocks(uint32_t r) { ASSERT_FALSE(other_node_->LockRange(r * 400, 400)); }
  void OtherNodeWrites(uint32_t r, const std::string& record) {
    ASSERT_FALSE(other_node_->WriteAt(r * 400, record.data(), record.size()));
  }
  void OtherNodeUnlocks(uint32_t r) { ASSERT_FALSE(other_node_->UnlockRange(r * 400, 400)); }
  std::string Record(uint32_t r) const { return fake_.ReadFile(kUsersFile).substr(r * 400, 400); }
  static std::string WithLevel(std::string record, uint8_t level) {
    record[107] = static_cast<char>(level);
    return record;
  }

  FakePlatform fake_;
  Board board_;
  HookedClock clock_{fake_.clock};
  std::unique_ptr<File> other_node_;
};

TEST_F(RecordLockTest, ChangeMadeWhileThePassWaitsIsNotLost) {
  OtherNodeLocks(1);
  // BOB's node raises his downloads to 99 and lets the record go during the first wait.
  const std::string bob_by_other_node = UserRecordBytes("BOB", 20, 2, 99, 2);
  clock_.on_sleep = [&] {
    if (other_node_ == nullptr) return;
    OtherNodeWrites(1, bob_by_other_node);
    OtherNodeUnlocks(1);
    other_node_.reset();
  };
  EXPECT_EQ(RunPass(), 0);
  EXPECT_EQ(Record(1), WithLevel(bob_by_other_node, 10));
  UserRecord fresh;
  std::copy(bob_by_other_node.begin(), bob_by_other_node.end(), fresh.bytes.begin());
  const std::string bulletin = fake_.ReadFile("Zelmor.BLT");
  EXPECT_NE(bulletin.find(FormatSelectionLine(fresh, 10)), std::string::npos);  // 99 downloads
  EXPECT_EQ(Record(0), WithLevel(board_.users.substr(0, 400), 10));
  EXPECT_EQ(Record(2), WithLevel(board_.users.substr(800, 400), 10));
}

TEST_F(RecordLockTest, UserMovedByTheOtherNodeIsLeftAsItMadeHim) {
  OtherNodeLocks(1);
  const std::string bob_by_other_node = UserRecordBytes("BOB", 30, 2, 70, 2);
  clock_.on_sleep = [&] {
    if (other_node_ == nullptr) return;
    OtherNodeWrites(1, bob_by_other_node);
    OtherNodeUnlocks(1);
    other_node_.reset();
  };
  EXPECT_EQ(RunPass(), 0);
  EXPECT_EQ(Record(1), bob_by_other_node);
  EXPECT_EQ(fake_.ReadFile("Zelmor.BLT").find("BOB"), std::string::npos);
}

TEST_F(RecordLockTest, RecordNoRuleSelectsIsReadWithoutTheLock) {
  const std::string bob = UserRecordBytes("BOB", 21, 2, 70, 2);
  OtherNodeWrites(1, bob);
  OtherNodeLocks(1);
  EXPECT_EQ(RunPass(), 0);
  EXPECT_EQ(Record(1), bob);
  EXPECT_FALSE(fake_.Exists("PCB/QUORVAN.ERR"));  // no retry was logged
  EXPECT_EQ(Record(2), WithLevel(board_.users.substr(800, 400), 10));
}

TEST_F(RecordLockTest, RecordHeldForGoodEndsTheRunAfterTheRetries) {
  OtherNodeLocks(1);
  EXPECT_EQ(RunPass(), 0);  // the give-up after 40 retries ends with exit code 0
  EXPECT_EQ(Record(0), WithLevel(board_.users.substr(0, 400), 10));  // nothing rolled back
  EXPECT_EQ(Record(1), board_.users.substr(400, 400));
  EXPECT_EQ(Record(2), board_.users.substr(800, 400));
  const std::string log = fake_.ReadFile("PCB/QUORVAN.ERR");
  EXPECT_NE(log.find("ReTry #40"), std::string::npos);
  EXPECT_NE(log.find("Tried 40 Times"), std::string::npos);
}

}  // namespace
}  // namespace zelmor::testing

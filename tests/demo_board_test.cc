#include "demo_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_program.h"
#include "foundation/options_record.h"
#include "foundation/run_config_record.h"

namespace zelmor::demo {
namespace {

namespace fs = std::filesystem;
using zelmor::testing::ChildOptions;
using zelmor::testing::ChildProgram;
using zelmor::testing::ChildStream;
using zelmor::testing::EnvironmentWith;
using zelmor::testing::ExitCodeOf;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> CrLfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back("<unterminated>" + bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::path(::testing::TempDir()) / "demo_board_XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : "";
    EXPECT_FALSE(path_.empty());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A board written once for the tests that only read it.
class DemoBoardFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    BoardOptions options;
    options.txt2msg = ZELMOR_TXT2MSG_STANDIN;
    summary_ = WriteDemoBoard((folder_->path() / "c").string(), options);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static fs::path C() { return folder_->path() / "c"; }

  static TempFolder* folder_;
  static UsersSummary summary_;
};
TempFolder* DemoBoardFiles::folder_ = nullptr;
UsersSummary DemoBoardFiles::summary_;

TEST_F(DemoBoardFiles, OptionsRecordHoldsTheDemoOptions) {
  std::string bytes = ReadAll(C() / "QUORVAN/Quorvan.opt");
  ASSERT_EQ(bytes.size(), OptionsRecord::kSize);
  OptionsRecord options;
  std::copy(bytes.begin(), bytes.end(), options.bytes.begin());
  EXPECT_EQ(options.Signature(), "v1.0 ");
  EXPECT_EQ(Trimmed(options.NoticeTextFile()), "NOTICE.TXT");
  EXPECT_EQ(Trimmed(options.BulletinDirectory()), "C:\\PCB\\GEN\\");
  EXPECT_EQ(options.BulletinMaxLines(), kBulletinMaxLines);
  EXPECT_GT(options.ToneFrequency(), 0);
  // Sound (flag 2, 0x40), notices (flag 5, 0x08) and count reset (flag 6, 0x04).
  EXPECT_EQ(options.bytes[283], 0x4C);
  EXPECT_EQ(options.bytes[284], 0x00);
}

TEST_F(DemoBoardFiles, RunConfigNamesThePCBoardFolder) {
  std::string bytes = ReadAll(C() / "QUORVAN/Quorvan.cfg");
  ASSERT_EQ(bytes.size(), RunConfigRecord::kSize);
  RunConfigRecord record;
  std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
  EXPECT_EQ(Trimmed(record.PCBoardDirectory()), "C:\\PCB");
}

TEST_F(DemoBoardFiles, CatalogRecordsLieAtSeventyTimesNMinusOne) {
  std::string bytes = ReadAll(C() / "QUORVAN/Quorvan.dat");
  ASSERT_EQ(bytes.size(), 70u * kCatalogRecords + 69);
  std::set<int> shown = {49, 87, 211, 212, 213, 214};
  for (int n = 101; n <= 125; ++n) shown.insert(n);
  EXPECT_EQ(bytes.substr(0, 69), std::string(69, ' '));
  for (int n = 1; n <= kCatalogRecords; ++n) {
    std::string text = Trimmed(bytes.substr(70 * n - 1, 70));
    if (shown.count(n)) {
      EXPECT_FALSE(text.empty()) << "record " << n;
      EXPECT_EQ(text, CatalogTexts().at(n)) << "record " << n;
    } else {
      EXPECT_EQ(text, "") << "record " << n;
    }
  }
}

// Each caption must fit its place: the progress pane's interior is 57 columns wide, the
// configuration box's 61, and a caption must end before the next one on its row starts.
TEST(DemoBoardCatalog, CaptionsFitTheirPlaces) {
  struct Place {
    int record;
    size_t extra;      // blanks the program adds after the text
    size_t max_width;  // the columns left for text and blanks
  };
  const Place places[] = {
      {104, 1, 56},  // pane title, centred on the top frame (must be shorter than 57)
      {105, 0, 19},  // row 3 from column 3, before 106 at column 22
      {106, 0, 21},  // row 3 from column 22, before 109 at column 43
      {109, 0, 15},  // row 3 from column 43 to 57
      {110, 1, 34},  // divider at row 2 from column 24
      {111, 1, 34},  // divider at row 6 from column 24
      {107, 0, 19},  // row 7 from column 9, before 112 at column 28
      {112, 0, 14},  // row 7 from column 28, before 108 at column 42
      {108, 0, 16},  // row 7 from column 42
      {113, 1, 35},  // divider at row 10 from column 23
      {114, 1, 34},  // row 12 and the divider at row 15, from column 24
      {116, 0, 24},  // row 18 from column 18, inside the 25-blank bar at column 17
      {117, 0, 38},  // row 17 from column 20
      {118, 0, 73},  // final screen from column 8
      {102, 0, 80},  // title line of the message screens
      {211, 1, 60},  // configuration box title, centred on its top frame
      {212, 0, 60}, {213, 0, 60}, {214, 0, 60}, {49, 0, 60},
  };
  for (const Place& place : places) {
    const std::string& text = CatalogTexts().at(place.record);
    EXPECT_LE(text.size() + place.extra, place.max_width) << "record " << place.record;
  }
  for (const auto& [record, text] : CatalogTexts()) EXPECT_LE(text.size(), 70u) << record;
}

TEST(DemoBoardCatalog, BulletinHeadingsLineUpWithTheSelectionColumns) {
  // A selection line has the download count from column 36, the old level at 52 and the new
  // level at 65 (counted from 1, the colour code included).
  const std::string& heads = CatalogTexts().at(124);
  EXPECT_EQ(heads.substr(0, 4), "@X0E");
  EXPECT_EQ(heads.find("Downloads"), 36u);
  EXPECT_EQ(heads.find("Old"), 51u);
  EXPECT_EQ(heads.find("New"), 64u);
  for (int n = 119; n <= 125; ++n) EXPECT_EQ(CatalogTexts().at(n).substr(0, 2), "@X") << n;
}

TEST_F(DemoBoardFiles, PCBoardDatNamesTheUsersFileOnLine29) {
  std::vector<std::string> lines = CrLfLines(ReadAll(C() / "PCB/PCBOARD.DAT"));
  ASSERT_GE(lines.size(), 100u);
  EXPECT_NE(lines[0].find("PCBoard"), std::string::npos);
  EXPECT_EQ(lines[28], "C:\\PCB\\MAIN\\USERS");
  for (const std::string& line : lines) EXPECT_EQ(line.find("<unterminated>"), std::string::npos);
}

TEST_F(DemoBoardFiles, RuleFileHoldsTheDemoRules) {
  std::vector<std::string> lines = CrLfLines(ReadAll(C() / "QUORVAN/RULES.TXT"));
  EXPECT_EQ(lines, (std::vector<std::string>{"20:10:50", "30:20:100", "40:30:250"}));
  EXPECT_FALSE(ReadAll(C() / "QUORVAN/NOTICE.TXT").empty());
}

TEST_F(DemoBoardFiles, UsersArePlausibleAndAFewDozenAreSelected) {
  std::string users = ReadAll(C() / "PCB/MAIN/USERS");
  ASSERT_EQ(users.size(), 400u * 320);
  EXPECT_EQ(users, ReadAll(C() / "PCB/MAIN/USERS.BEFORE"));
  std::set<std::string> names;
  std::set<int> levels;
  uint64_t selected = 0;
  for (size_t r = 0; r < 320; ++r) {
    std::string record = users.substr(r * 400, 400);
    std::string name = record.substr(0, 25);
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ "), std::string::npos) << r;
    EXPECT_NE(name[0], ' ') << r;
    DemoUser user = UserFromRecord(record);
    EXPECT_EQ(name, user.name + std::string(25 - user.name.size(), ' ')) << r;
    names.insert(user.name);
    levels.insert(user.level);
    EXPECT_GE(user.downloads, 0) << r;
    selected += static_cast<uint64_t>(ApplyDemoRules(&user));
  }
  EXPECT_EQ(names.size(), 320u);  // no name twice
  EXPECT_EQ(levels, (std::set<int>{10, 20, 30, 40, 110}));
  EXPECT_EQ(selected, summary_.expected_selections);
  EXPECT_GE(selected, 24u);
  EXPECT_LE(selected, 60u);
}

TEST_F(DemoBoardFiles, StandInIsPlacedAtTheRootOfDriveC) {
  struct stat st {};
  ASSERT_EQ(stat((C() / "Txt2Msg").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(DemoBoardUsers, RecordCarriesTheFieldsAtTheirOffsets) {
  DemoUser user{"JOHN Q PUBLIC", 30, 5, 57};
  std::string record = UserRecordBytes(user, 7);
  ASSERT_EQ(record.size(), 400u);
  EXPECT_EQ(record.substr(0, 25), "JOHN Q PUBLIC            ");
  EXPECT_EQ(static_cast<uint8_t>(record[107]), 30);
  EXPECT_EQ(record.substr(111, 4), std::string("\x05\x00\x39\x00", 4));
  DemoUser back = UserFromRecord(record);
  EXPECT_EQ(back.name, user.name);
  EXPECT_EQ(back.level, user.level);
  EXPECT_EQ(back.uploads, user.uploads);
  EXPECT_EQ(back.downloads, user.downloads);
  EXPECT_NE(record, UserRecordBytes(user, 8));  // the other bytes differ from record to record
}

TEST(DemoBoardUsers, SameSeedGivesTheSameUsersAndTheShareIsKept) {
  TempFolder folder;
  fs::path a = folder.path() / "a", b = folder.path() / "b";
  UsersSummary first = WriteUsersFile(a.string(), 20000, 7, 0.03);
  UsersSummary second = WriteUsersFile(b.string(), 20000, 7, 0.03);
  EXPECT_EQ(ReadAll(a), ReadAll(b));
  EXPECT_EQ(first.expected_selections, second.expected_selections);
  EXPECT_GT(first.expected_selections, 20000 * 0.02);
  EXPECT_LT(first.expected_selections, 20000 * 0.04);
  EXPECT_EQ(fs::file_size(a), 400u * 20000);
}

TEST(DemoBoardRules, ApplyInOrderWithTheCountsReset) {
  struct Case {
    DemoUser user;
    int selections;
    int level_after;
  };
  const Case cases[] = {
      {{"A", 20, 3, 50}, 1, 10},     // at the limit
      {{"B", 20, 3, 49}, 0, 20},     // below it
      {{"C", 30, 3, 120}, 1, 20},    // the reset count stops the 20:10:50 rule after it
      {{"D", 110, 3, 900}, 0, 110},  // no rule for the level
      {{"E", 40, 3, 250}, 1, 30},
  };
  for (const Case& c : cases) {
    DemoUser user = c.user;
    EXPECT_EQ(ApplyDemoRules(&user), c.selections) << c.user.name;
    EXPECT_EQ(user.level, c.level_after) << c.user.name;
    if (c.selections) {
      EXPECT_EQ(user.downloads, 0) << c.user.name;
    }
  }
}

TEST(DemoBoardChanges, ListsChangedRecordsAndFlagsOtherBytes) {
  TempFolder folder;
  fs::path before = folder.path() / "USERS.BEFORE", after = folder.path() / "USERS";
  std::string users;
  for (uint64_t r = 0; r < 4; ++r)
    users += UserRecordBytes({"USER " + std::string(1, 'A' + r), 20, 4, 60}, r);
  WriteFile(before.string(), users);
  std::string changed = users;
  changed[400 + 107] = 10;  // record 1: level and counts, as a pass does
  changed.replace(400 + 111, 4, std::string(4, '\0'));
  changed[1200 + 50] ^= 1;  // record 3: a byte the pass must never touch
  WriteFile(after.string(), changed);

  UsersComparison comparison = CompareUsersFiles(before.string(), after.string());
  ASSERT_EQ(comparison.changes.size(), 2u);
  EXPECT_EQ(comparison.changes[0].record, 1u);
  EXPECT_EQ(comparison.changes[0].before.level, 20);
  EXPECT_EQ(comparison.changes[0].after.level, 10);
  EXPECT_EQ(comparison.changes[0].before.downloads, 60);
  EXPECT_EQ(comparison.changes[0].after.downloads, 0);
  EXPECT_FALSE(comparison.changes[0].other_bytes_changed);
  EXPECT_EQ(comparison.changes[1].record, 3u);
  EXPECT_TRUE(comparison.changes[1].other_bytes_changed);
  EXPECT_EQ(comparison.before_length, 1600u);
  EXPECT_EQ(comparison.after_length, 1600u);
}

TEST(DemoBoardFolder, ReplacesAnEarlierBoardButNoOtherFolder) {
  TempFolder folder;
  fs::path c = folder.path() / "c";
  BoardOptions options;
  options.users = 5;
  WriteDemoBoard(c.string(), options);
  WriteFile((c / "PCB/GEN/Zelmor.BLT").string(), "left from a pass\r\n");
  WriteDemoBoard(c.string(), options);
  EXPECT_FALSE(fs::exists(c / "PCB/GEN/Zelmor.BLT"));  // made afresh

  fs::path other = folder.path() / "other";
  fs::create_directories(other);
  WriteFile((other / "keep.txt").string(), "mine");
  EXPECT_THROW(WriteDemoBoard(other.string(), options), std::runtime_error);
  EXPECT_EQ(ReadAll(other / "keep.txt"), "mine");
}

// Runs a program in a folder with extra environment entries, stdin from /dev/null and stdout
// to a file there (or nowhere); returns its exit status.
int RunProgramIn(const char* program, const fs::path& folder, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const char* output = nullptr) {
  ChildOptions options;
  options.program = program;
  options.argv = args;
  options.env = EnvironmentWith(env);
  options.cwd = folder.string();
  options.in = ChildStream::Null();
  options.out = output ? ChildStream::File(output) : ChildStream::Null();
  options.alarm_seconds = 120;  // a program that waits for ever fails the test, not the suite
  ChildProgram child(options);
  return ExitCodeOf(child.Wait());
}

int RunIn(const fs::path& folder, const std::vector<std::string>& args, const std::string& env) {
  return RunProgramIn(ZELMOR_TXT2MSG_STANDIN, folder, args, {env});
}

TEST(DemoBoardStandIn, LogsTheArgumentVectorAndTheNoticeText) {
  TempFolder folder;
  fs::create_directories(folder.path() / "QUORVAN");
  WriteFile((folder.path() / "QUORVAN/NOTICE.TXT").string(), "First line\r\nSecond line\r\n");
  const std::string drives = "QUORVAN_DRIVES=C=" + folder.path().string();
  const std::vector<std::string> args = {"Txt2Msg",
                                         "-nilr",
                                         "0",
                                         "-fSYSOP",
                                         "-sSecurity Level",
                                         "-tJOHN Q PUBLIC",
                                         "c:\\quorvan\\notice.txt"};
  ASSERT_EQ(RunIn(folder.path(), args, drives), 0);
  std::vector<std::string> second = args;
  second[5] = "-tMARY ROE";
  ASSERT_EQ(RunIn(folder.path(), second, drives), 0);

  std::string log = ReadAll(folder.path() / "NOTICES.LOG");
  for (size_t i = 1; i < args.size(); ++i)
    EXPECT_NE(log.find("argv[" + std::to_string(i) + "]: <" + args[i] + ">\n"), std::string::npos)
        << args[i];
  EXPECT_NE(log.find("argc: 7\n"), std::string::npos);
  EXPECT_NE(log.find("From:    SYSOP\n"), std::string::npos);
  EXPECT_NE(log.find("To:      JOHN Q PUBLIC\n"), std::string::npos);
  EXPECT_NE(log.find("Subject: Security Level\n"), std::string::npos);
  EXPECT_NE(log.find("  | First line\n  | Second line\n"), std::string::npos);
  // The second notice is appended after the first.
  size_t first_to = log.find("To:      JOHN Q PUBLIC");
  size_t second_to = log.find("To:      MARY ROE");
  ASSERT_NE(second_to, std::string::npos);
  EXPECT_LT(first_to, second_to);
}

TEST(DemoBoardStandIn, SaysSoWhenTheTextFileIsMissing) {
  TempFolder folder;
  ASSERT_EQ(RunIn(folder.path(), {"Txt2Msg", "-tX", "C:\\NONE\\NOTICE.TXT"},
                  "QUORVAN_DRIVES=C=" + folder.path().string()),
            0);
  std::string log = ReadAll(folder.path() / "NOTICES.LOG");
  EXPECT_NE(log.find("(the text file cannot be"), std::string::npos) << log;
}

// NOTICES.LOG lies in the board, which its accounts can write: a link put in its place is not
// followed to a file of root's, and a pipe there does not hold the pass up.
TEST(DemoBoardStandIn, NeverLogsThroughALinkOrIntoAPipe) {
  TempFolder folder;
  const fs::path target = folder.path() / "target";
  WriteFile(target.string(), "root's own\n");
  fs::create_directories(folder.path() / "c");
  fs::create_symlink(target, folder.path() / "c/NOTICES.LOG");
  const std::string drives = "QUORVAN_DRIVES=C=" + (folder.path() / "c").string();
  EXPECT_EQ(RunIn(folder.path() / "c", {"Txt2Msg", "-tX", "C:\\NOTICE.TXT"}, drives), 1);
  EXPECT_EQ(ReadAll(target), "root's own\n");
  fs::remove(folder.path() / "c/NOTICES.LOG");
  ASSERT_EQ(mkfifo((folder.path() / "c/NOTICES.LOG").c_str(), 0666), 0);
  EXPECT_EQ(RunIn(folder.path() / "c", {"Txt2Msg", "-tX", "C:\\NOTICE.TXT"}, drives), 1);
}

// The generator and the program agree: a headless pass over a fresh demo board changes exactly
// the users the demo rules select, reports each in the bulletin and posts a notice to each.
TEST(DemoBoardRun, HeadlessPassChangesTheExpectedUsers) {
  TempFolder folder;
  fs::path c = folder.path() / "c";
  BoardOptions options;
  options.txt2msg = ZELMOR_TXT2MSG_STANDIN;
  UsersSummary summary = WriteDemoBoard(c.string(), options);
  fs::path screen = folder.path() / "screen.txt";
  ASSERT_EQ(RunProgramIn(ZELMOR_BINARY, c, {"zelmor", "@RULES.TXT"},
                         {"QUORVAN_DRIVES=C=" + c.string(), "QUORVAN=C:\\QUORVAN"}, screen.c_str()),
            0)
      << ReadAll(screen);

  UsersComparison comparison =
      CompareUsersFiles((c / "PCB/MAIN/USERS.BEFORE").string(), (c / "PCB/MAIN/USERS").string());
  EXPECT_EQ(comparison.changes.size(), summary.expected_selections);
  EXPECT_EQ(comparison.after_length, comparison.before_length);
  for (const UserChange& change : comparison.changes) {
    DemoUser expected = change.before;
    EXPECT_EQ(ApplyDemoRules(&expected), 1) << change.before.name;
    EXPECT_EQ(change.after.level, expected.level) << change.before.name;
    EXPECT_EQ(change.after.downloads, 0) << change.before.name;
    EXPECT_EQ(change.after.uploads, 0) << change.before.name;
    EXPECT_FALSE(change.other_bytes_changed) << change.before.name;
  }

  std::vector<std::string> bulletin = CrLfLines(ReadAll(c / "PCB/GEN/Zelmor.BLT"));
  EXPECT_EQ(bulletin.size(), 9 + summary.expected_selections + 1);
  std::string log = ReadAll(c / "NOTICES.LOG");
  size_t notices = 0;
  for (size_t at = log.find("==== notice"); at != std::string::npos;
       at = log.find("==== notice", at + 1))
    ++notices;
  EXPECT_EQ(notices, summary.expected_selections);
  EXPECT_NE(log.find("To:      " + comparison.changes.front().before.name + "\n"),
            std::string::npos);
  EXPECT_NE(ReadAll(screen).find(CatalogTexts().at(118)), std::string::npos) << ReadAll(screen);
}

}  // namespace
}  // namespace zelmor::demo

namespace zelmor::testing {
namespace {

// Each host's hint is what its shell runs: cmd takes a folder on another drive only with /d and
// keeps the quotes of a set value, so it gets neither quotes nor a command-prefix assignment.
TEST(DemoBoardHint, TheRunHintIsInTheSyntaxOfTheHostsShell) {
  EXPECT_EQ(demo::RunItHint("/home/sysop/bbs/c", demo::HintShell::kPosix, "/usr/bin"),
            "Run it (zelmor is beside this program):\n"
            "  cd /home/sysop/bbs/c\n"
            "  QUORVAN_DRIVES=C=/home/sysop/bbs/c QUORVAN='C:\\QUORVAN' zelmor @RULES.TXT\n");
  EXPECT_EQ(demo::RunItHint("D:\\BBS\\demo\\c", demo::HintShell::kCmd, "C:\\Zelmor"),
            "Run it in Command Prompt (cmd):\n"
            "  cd /d D:\\BBS\\demo\\c\n"
            "  set QUORVAN_DRIVES=C=D:\\BBS\\demo\\c\n"
            "  set QUORVAN=C:\\QUORVAN\n"
            "  C:\\Zelmor\\zelmor.exe @RULES.TXT\n");
  EXPECT_NE(demo::RunItHint("D:\\BBS\\c", demo::HintShell::kCmd, "C:\\Program Files\\Zelmor")
                .find("  \"C:\\Program Files\\Zelmor\\zelmor.exe\" @RULES.TXT\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zelmor::testing

// Whole runs of the real binary in a real terminal (tmux, 80 x 25, UTF-8) on a fresh demo board:
// the progress pane and the retry window while a second process holds a selected user's
// record, the final screen and exit code of the pass, and the ErrorBox of failing runs, each
// compared character and colour with the rows the operator should see.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "demo_board.h"
#include "fake_platform.h"
#include "lock_holder.h"
#include "tmux_screen.h"

namespace zelmor::testing {
namespace {

constexpr int kRecordSize = 400;

std::string Repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// A value centred in width columns, the odd blank to the right.
std::string Centred(const std::string& text, size_t width) {
  const size_t left = (width - text.size()) / 2;
  return std::string(left, ' ') + text + std::string(width - left - text.size(), ' ');
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One letter per cell for the colour pairs these screens use (foreground on background).
char ColourLetter(const ShownCell& cell) {
  struct Pair {
    int fg, bg;
    char letter;
  };
  static constexpr Pair kPairs[] = {
      {15, 0, '.'},  // the screen: bright white on black
      {1, 7, 'p'},   // the progress pane: blue on light grey (frame, blanks, captions)
      {15, 4, 'W'},  // values and the pane title: bright white on red
      {14, 1, 'Y'},  // divider captions: yellow on blue
      {15, 1, 'c'},  // the credit: bright white on blue
      {4, 7, 'r'},   // the retry window and the ErrorBox: red on light grey
      {0, 7, 'k'},   // their texts: black on light grey
      {15, 7, 't'},  // the retry window's title: bright white on light grey
      {8, 0, 's'},   // the shadow: dark grey on black
  };
  if (cell.blink) return '!';
  for (const Pair& p : kPairs)
    if (cell.fg == p.fg && cell.bg == p.bg) return p.letter;
  return '?';
}

// What some rows of the screen should show: glyphs and colour letters, from row `first` on.
struct ExpectedRows {
  int first = 1;
  std::vector<std::string> glyphs;
  std::vector<std::string> colours;
};

bool Shows(const PaneShot& shot, const ExpectedRows& rows) {
  for (size_t i = 0; i < rows.glyphs.size(); ++i) {
    const int r = rows.first + static_cast<int>(i);
    if (shot.Glyphs(r) != rows.glyphs[i] || shot.Letters(r, ColourLetter) != rows.colours[i])
      return false;
  }
  return true;
}

// Compares row by row, so that a failure names the rows that differ.
void ExpectRows(const PaneShot& shot, const ExpectedRows& rows) {
  for (size_t i = 0; i < rows.glyphs.size(); ++i) {
    const int r = rows.first + static_cast<int>(i);
    EXPECT_EQ(shot.Glyphs(r), rows.glyphs[i]) << "row " << r;
    EXPECT_EQ(shot.Letters(r, ColourLetter), rows.colours[i]) << "row " << r;
  }
  if (!Shows(shot, rows)) ADD_FAILURE() << "the screen:\n" << shot.Dump();
}

// A frame can reach the terminal in pieces: waits until the rows are all shown (or the
// patience runs out), then compares.
void AwaitRows(TmuxScreen& tmux, const ExpectedRows& rows) {
  PaneShot shot;
  tmux.WaitForScreen([&](const PaneShot& s) { return Shows(s, rows); }, &shot);
  ExpectRows(shot, rows);
}

// Rows of a screen: `margin` blanks, the middle, blanks to column 80.
std::string Row(const std::string& middle, int margin = 10) {
  // The middle is UTF-8: count its glyphs, not its bytes.
  int glyphs = 0;
  for (unsigned char b : middle) glyphs += (b & 0xC0) != 0x80;
  return std::string(static_cast<size_t>(margin), ' ') + middle +
         std::string(static_cast<size_t>(80 - margin - glyphs), ' ');
}

// The terminal's modes the program takes while it runs: the cursor, the line wrap, the mouse
// reports. After the run they are as they were: cursor shown, wrap on, no mouse reports.
constexpr char kTerminalModes[] =
    "#{cursor_flag} #{wrap_flag} #{mouse_standard_flag} #{mouse_sgr_flag}";
constexpr char kModesGivenBack[] = "1 1 0 0";

// A fresh demo board under a temporary directory and a terminal to run zelmor on it.
class DemoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxScreen::Available()) GTEST_SKIP() << "tmux is not installed";
    demo::BoardOptions options;
    options.txt2msg = ZELMOR_TXT2MSG_STANDIN;
    summary_ = demo::WriteDemoBoard(DriveC(), options);
  }

  std::string DriveC() const { return dir_.path() + "/c"; }
  std::string UsersPath() const { return DriveC() + "/PCB/MAIN/USERS"; }

  void StartZelmor(const std::string& argument) {
    ASSERT_TRUE(
        tmux_.Start({ZELMOR_BINARY, argument},
                    {"PATH=/usr/bin:/bin", "TERM=tmux-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                     "QUORVAN=C:\\QUORVAN", "QUORVAN_DRIVES=C=" + DriveC()},
                    DriveC()));
  }

  // The users as the board was written.
  std::vector<demo::DemoUser> UsersBefore() const {
    const std::string bytes = ReadWhole(DriveC() + "/PCB/MAIN/USERS.BEFORE");
    std::vector<demo::DemoUser> users;
    for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize)
      users.push_back(demo::UserFromRecord(std::string_view(bytes).substr(at, kRecordSize)));
    return users;
  }

  // The pass changed exactly the users the demo rules select, as they select them.
  void ExpectUsersChangedByTheRules() {
    const demo::UsersComparison comparison =
        demo::CompareUsersFiles(DriveC() + "/PCB/MAIN/USERS.BEFORE", UsersPath());
    std::vector<demo::DemoUser> users = UsersBefore();
    size_t changed = 0;
    for (size_t r = 0; r < users.size(); ++r) {
      demo::DemoUser after = users[r];
      if (demo::ApplyDemoRules(&after) == 0) continue;
      ASSERT_LT(changed, comparison.changes.size()) << "record " << r;
      const demo::UserChange& change = comparison.changes[changed++];
      EXPECT_EQ(change.record, r);
      EXPECT_EQ(change.after.level, after.level) << "record " << r;
      EXPECT_EQ(change.after.downloads, 0) << "record " << r;
      EXPECT_FALSE(change.other_bytes_changed) << "record " << r;
    }
    EXPECT_EQ(changed, comparison.changes.size());
    EXPECT_EQ(comparison.after_length, comparison.before_length);
  }

  // The last screen of a complete pass: catalog record 102, then record 118 from column 8, in
  // bright white on black on an otherwise blank screen; the cursor below them and the
  // terminal's modes given back.
  void ExpectFinalScreen() {
    ExpectedRows rows{1, std::vector<std::string>(25, std::string(80, ' ')),
                      std::vector<std::string>(25, std::string(80, '.'))};
    rows.glyphs[0] = Padded(demo::CatalogTexts().at(102), 80);
    rows.glyphs[1] = Padded("       " + demo::CatalogTexts().at(118), 80);
    ExpectRows(tmux_.Capture(), rows);
    EXPECT_EQ(tmux_.Format("#{cursor_y},#{cursor_x}"), "2,0");  // row 3, column 1
    EXPECT_EQ(tmux_.Format(kTerminalModes), kModesGivenBack);
  }

  TempDir dir_;
  TmuxScreen tmux_;
  demo::UsersSummary summary_;
};

// The pass held still on a selected user's record, which another node has locked: the retry
// window opens over the progress pane, which shows the board's counts, the last rule tested
// and the last user whose visit is complete (the running count lies under the window). Once
// the record is let go and a key ends the wait, the pass goes on to its end.
TEST_F(DemoTerminal, ThePaneAndTheRetryWindowWhileAnotherNodeHoldsARecord) {
  const std::vector<demo::DemoUser> users = UsersBefore();
  ASSERT_EQ(users.size(), 320u);
  // The first user from record 100 on that a rule selects and whose predecessor none does
  // (so that the predecessor's level is the one its last rule test showed).
  auto selected = [](demo::DemoUser user) { return demo::ApplyDemoRules(&user) > 0; };
  size_t held = 100;
  while (held < users.size() && !(selected(users[held]) && !selected(users[held - 1]))) ++held;
  ASSERT_LT(held, users.size());
  // The pass reads a selected record again under its lock before it shows the user: while it
  // waits for the lock, the pane still shows the user before.
  const demo::DemoUser& shown = users[held - 1];

  LockHolder other_node(UsersPath());
  ASSERT_TRUE(other_node.started());
  ASSERT_TRUE(other_node.WriteLock(static_cast<off_t>(held * kRecordSize), kRecordSize));
  StartZelmor("@RULES.TXT");
  // The retry window's last line is the sign that the pass waits.
  PaneShot shot;
  ASSERT_TRUE(tmux_.WaitForScreen(
      [](const PaneShot& s) { return s.Contains("ReTry #1 in 5 Seconds"); }, &shot))
      << shot.Dump();

  const std::string kPane = "│" + std::string(57, ' ') + "│";
  const std::vector<std::string> glyphs = {
      Row("┌" + Repeat("─", 18) + " Download Limit Pass " + Repeat("─", 18) + "┐"),
      Row(kPane),
      Row("├" + Repeat("─", 23) + " Users File and Rules " + Repeat("─", 12) + "┤"),
      Row("│  User Records       Rule Count           Rule Level     │"),
      Row("│    " + Centred("320", 10) + Padded("", 10) + Centred("3", 6) + Padded("", 16) +
          " 40 " + Padded("", 7) + "│"),
      Row(kPane),
      Row("├" + Repeat("─", 23) + " Current User " + Repeat("─", 20) + "┤"),
      Row("│        User Name          Sec Level     Downloads       │"),
      Row("│ " + Centred(shown.name, 25) + "    " + Centred(std::to_string(shown.level), 3) +
          Padded("", 8) + Centred(std::to_string(shown.downloads), 10) + Padded("", 6) + "│"),
      Row(kPane),
      // The retry window, over pane rows 10 to 17.
      Row("┌" + Repeat("─", 23) + "  Error ! " + Repeat("─", 24) + "┐"),
      Row("│" + Padded("   Permission denied opening file :", 57) + "│"),
      Row("│" + Padded("   C:\\PCB\\PCBoard.dat", 57) + "│"),
      Row("├" + Repeat("─", 57) + "┤"),
      Row("│" + Padded("   Error Code 0:1", 57) + "│"),
      Row("│" + std::string(57, ' ') + "│"),
      Row("│" + Padded("   ReTry #1 in 5 Seconds", 57) + "│"),
      Row("└" + Repeat("─", 57) + "┘"),
      Row(kPane),
      Row(kPane),
      Row("└" + Repeat("─", 11) + " Zelmor v1.0 - Quorvandix Package " + Repeat("─", 12) + "┘"),
      Row(""),
  };
  // The progress pane has lost its shadow to the retry window, which has one of its own.
  const std::vector<std::string> colours = {
      "..........pppppppppppppppppppWWWWWWWWWWWWWWWWWWWWWppppppppppppppppppp...........",
      "..........ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp...........",
      "..........ppppppppppppppppppppppppYYYYYYYYYYYYYYYYYYYYYYppppppppppppp...........",
      "..........ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp...........",
      "..........pppppWWWWWWWWWWppppppppppWWWWWWppppppppppppppppWWWWpppppppp...........",
      "..........ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp...........",
      "..........ppppppppppppppppppppppppYYYYYYYYYYYYYYppppppppppppppppppppp...........",
      "..........ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp...........",
      "..........ppWWWWWWWWWWWWWWWWWWWWWWWWWppppWWWppppppppWWWWWWWWWWppppppp...........",
      "..........ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp...........",
      "..........rrrrrrrrrrrrrrrrrrrrrrrrttttttttttrrrrrrrrrrrrrrrrrrrrrrrrr...........",
      "..........rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.........",
      "..........rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.........",
      "..........rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.........",
      "..........rrkkkkkkkkkkkkkkkkrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.........",
      "..........rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.........",
      "..........rrkkkkkkkkkkkkkkkkkkkkkkkrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.........",
      "..........rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.........",
      "..........ppsssssssssssssssssssssssssssssssssssssssssssssssssssssssssss.........",
      "..........ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp...........",
      "..........ppppppppppppccccccccccccccccccccccccccccccccccppppppppppppp...........",
      "................................................................................",
  };
  AwaitRows(tmux_, {3, glyphs, colours});
  // The record is not changed while it is held.
  EXPECT_EQ(ReadWhole(UsersPath()).substr(held * kRecordSize, kRecordSize),
            ReadWhole(DriveC() + "/PCB/MAIN/USERS.BEFORE").substr(held * kRecordSize, kRecordSize));

  ASSERT_TRUE(other_node.Unlock(static_cast<off_t>(held * kRecordSize), kRecordSize));
  tmux_.SendKeys(" ");  // ends the 5-second wait at once
  EXPECT_EQ(tmux_.WaitForExit(), 0);
  ExpectFinalScreen();
  ExpectUsersChangedByTheRules();
}

// A plain pass: the final screen, the exit code, and the notices the stand-in Txt2Msg logged,
// one per selected user, while the program lent it the terminal.
TEST_F(DemoTerminal, TheFinalScreenAndExitCodeOfAPass) {
  StartZelmor("@RULES.TXT");
  EXPECT_EQ(tmux_.WaitForExit(), 0) << tmux_.Capture().Dump();
  ExpectFinalScreen();
  ExpectUsersChangedByTheRules();
  const std::string log = ReadWhole(DriveC() + "/NOTICES.LOG");
  size_t notices = 0;
  for (size_t at = log.find("==== notice posted"); at != std::string::npos;
       at = log.find("==== notice posted", at + 1))
    ++notices;
  EXPECT_EQ(notices, summary_.expected_selections);
}

// Failing runs: the ErrorBox on rows 10 to 17 over whatever the screen showed, its two lines,
// the key that ends its wait, and the error number as the exit code. The box stays after the
// run.
struct FailingRun {
  const char* name;
  const char* argument;
  void (*spoil)(const std::string& drive_c);  // what is wrong with the board
  int exit_code;
  std::string line1, line2;  // the box's two lines
  bool over_the_pane;        // the box is drawn over the progress pane
};

// Shown by the test lists as the case's name.
void PrintTo(const FailingRun& run, std::ostream* out) { *out << run.name; }

std::vector<std::string> ErrorBoxGlyphs(const std::string& line1, const std::string& line2) {
  const std::string side = "│" + std::string(58, ' ') + "│";
  return {
      Row("┌" + Repeat("─", 24) + " Error! " + Repeat("─", 26) + "┐", 9),
      Row(side, 9),
      Row("│ " + Padded(line1, 57) + "│", 9),
      Row(side, 9),
      Row(side, 9),
      Row("│ " + Padded(line2, 57) + "│", 9),
      Row(side, 9),
      Row("└" + Repeat("─", 58) + "┘", 9),
  };
}

// The box's colours, and beside it in columns 70 to 80 the screen under it: blank, or the
// progress pane's shadow in columns 70 and 71.
std::vector<std::string> ErrorBoxColours(size_t line1, size_t line2, bool over_the_pane) {
  std::vector<std::string> rows;
  for (int r = 0; r < 8; ++r) {
    std::string row = std::string(9, '.') + std::string(60, 'r');
    if (r == 2) row.replace(11, line1, std::string(line1, 'k'));
    if (r == 5) row.replace(11, line2, std::string(line2, 'k'));
    rows.push_back(row + (over_the_pane ? "ss" : "..") + std::string(9, '.'));
  }
  return rows;
}

class DemoTerminalErrors : public DemoTerminal, public ::testing::WithParamInterface<FailingRun> {};

TEST_P(DemoTerminalErrors, TheErrorBoxAndTheExitCode) {
  const FailingRun& c = GetParam();
  if (c.spoil != nullptr) c.spoil(DriveC());
  StartZelmor(c.argument);
  const ExpectedRows box{10, ErrorBoxGlyphs(c.line1, c.line2),
                         ErrorBoxColours(c.line1.size(), c.line2.size(), c.over_the_pane)};
  AwaitRows(tmux_, box);

  tmux_.SendKeys("x");
  EXPECT_EQ(tmux_.WaitForExit(), c.exit_code);
  ExpectRows(tmux_.Capture(), box);  // the box stays after the run
  // The cursor is where the ErrorBox leaves it, row 23, as every final screen leaves its own.
  EXPECT_EQ(tmux_.Format("#{cursor_y},#{cursor_x}"), "22,0");
  EXPECT_EQ(tmux_.Format(kTerminalModes), kModesGivenBack);
  // The error log beside PCBoard has the entry.
  const std::string log = ReadWhole(DriveC() + "/PCB/QUORVAN.ERR");
  EXPECT_NE(log.find("\r\n" + c.line1 + "\r\n"), std::string::npos) << log;
}

void CutPCBoardDatTo99Lines(const std::string& drive_c) {
  const std::string dat = demo::PCBoardDatBytes();
  size_t end = 0;
  for (int line = 0; line < 99; ++line) end = dat.find("\r\n", end) + 2;
  demo::WriteFile(drive_c + "/PCB/PCBOARD.DAT", dat.substr(0, end));
}

// The bulletin's name taken by a folder: opening it is refused for another reason than a
// sharing mode, also to root.
void MakeTheBulletinAFolder(const std::string& drive_c) {
  std::filesystem::create_directory(drive_c + "/PCB/GEN/Zelmor.BLT");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DemoTerminalErrors,
    ::testing::Values(
        // Reading line 100 of a PCBoard.dat of 99 lines, before the pane opens: the box lies
        // on the cleared screen.
        FailingRun{"ShortPCBoardDat", "@RULES.TXT", CutPCBoardDatTo99Lines, 62, "Misc Error =  62",
                   "Error Code 0:1", false},
        // A new level that does not fit the level byte, met at the first user it selects: the
        // box lies over the progress pane.
        FailingRun{"NewLevelBeyondAByte", "20:300:50", nullptr, 5, "Misc Error =  5",
                   "Error Code 0:1", true},
        // Before the pane; the file named is the last one marked, PCBoard.dat.
        FailingRun{"BulletinIsAFolder", "@RULES.TXT", MakeTheBulletinAFolder, 75,
                   "Path/file access error opening:", "C:\\PCB\\PCBoard.dat", false}),
    [](const ::testing::TestParamInfo<FailingRun>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmor::testing

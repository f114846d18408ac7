// The preview: its listing for small boards (rules, chains, the count reset, a level that does
// not fit, a fragment), its stops against a pass's stops on the same board, and that it leaves
// every file as it was. Runs of the real binary are in preview_binary_posix_test.cc.
#include "programs/preview/preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "demo_board.h"
#include "enforce/user_record.h"
#include "fake_platform.h"
#include "fault_file_system.h"
#include "package_fixture.h"
#include "programs/preview/read_only_files.h"
#include "run/run_sequence.h"
#include "screen/headless.h"
#include "snapshot.h"
#include "support/tones.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

struct PreviewOutcome {
  int exit_code = -1;
  std::vector<std::string> out;  // the listing
  std::string screen;            // the final screen's text
  std::vector<std::string> diagnostics;
};

PreviewOutcome Preview(FakePlatform& fake, const std::string& tail,
                       PreviewFormat format = PreviewFormat::kListing) {
  fake.environment.tail = tail;
  PreviewOutcome outcome;
  outcome.exit_code = RunPreview(
      fake.Get(), [&](const std::string& line) { outcome.out.push_back(line); }, format);
  outcome.screen = FinalScreenText(fake.screen);
  outcome.diagnostics = fake.diagnostics;
  return outcome;
}

struct PassOutcome {
  int exit_code = -1;
  std::string screen;
};

PassOutcome Pass(FakePlatform& fake, const std::string& tail) {
  fake.environment.tail = tail;
  PassOutcome outcome;
  outcome.exit_code = RunProgram(fake.Get());
  outcome.screen = FinalScreenText(fake.screen);
  return outcome;
}

std::string Name25(const std::string& name) { return name + std::string(25 - name.size(), ' '); }

std::string Users(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& record : records) bytes += record;
  return bytes;
}

// A small board: the sysop, one user over the limit of 20:10:50 and one under it.
Board SmallBoard() {
  Board board;
  board.users =
      Users({UserRecordBytes("SYSOP", 110, 3, 900, 1), UserRecordBytes("JOHN DOE", 20, 5, 57, 2),
             UserRecordBytes("MARY SMITH", 20, 1, 49, 3)});
  return board;
}

std::vector<std::string> SelectionLines(const std::vector<std::string>& out) {
  std::vector<std::string> lines;
  for (const std::string& line : out)
    if (line.rfind("  record ", 0) == 0 || line.rfind("  The pass would stop", 0) == 0)
      lines.push_back(line);
  return lines;
}

std::string ItemValue(const std::vector<std::string>& out, const std::string& label) {
  for (const std::string& line : out)
    if (line.rfind(label + ":", 0) == 0) return line.substr(22);
  return "(missing)";
}

TEST(PreviewListing, SmallBoardLineByLine) {
  FakePlatform fake;
  InstallBoard(fake, SmallBoard());
  const Snapshot before = Take(fake.dir.path());
  const PreviewOutcome preview = Preview(fake, "20:10:50");
  EXPECT_EQ(preview.exit_code, 0);
  const std::vector<std::string> expected = {
      "Zelmor preview of 20:10:50: what a pass would do. No file is changed or created.",
      "Home directory:       C:\\QUORVAN\\",
      "Notices:              off",
      "Count reset:          off",
      "Re-read flag:         off (byte 100 left alone; QUORVAN_REREAD_FLAG=1 sets it)",
      "Bulletin:             Zelmor.BLT",
      "Bulletin line limit:  100 (a longer bulletin is started anew)",
      "Notice text file:     C:\\QUORVAN\\NOTICE.TXT",
      "Sound:                off",
      "PCBoard directory:    C:\\PCB",
      "Rules:                1, from the command line",
      "  rule 1              20:10:50  (Sec 20, NewSec 10, MaxDownloads 50)",
      "PCBoard.dat:          C:\\PCB\\pcboard.dat",
      "USERS file:           C:\\PCB\\MAIN\\USERS, 3 records",
      "Selections (records numbered from 1):",
      "  record      2  " + Name25("JOHN DOE") +
          "      57 downloads  level  20 ->  10  rule 1  20:10:50",
      "Records read:         3",
      "Selections:           1",
      "Notices to post:      none (notices are off)",
      "Summary per rule (the level and downloads each record has in the USERS file):",
      "  rule 1 20:10:50: 2 users at level 20, 1 selected",
      "    downloads: lowest 49, 25% 49, median 49, 75% 57, 90% 57, highest 57",
      "         49  ######################################## 1",
      "         50                                           0",
      "         51                                           0",
      "         52                                           0",
      "         53                                           0",
      "         54                                           0",
      "         55                                           0",
      "         56                                           0",
      "         57  ######################################## 1",
      "    would move at a limit of:  25: 2  38: 2  50: 1 (the rule's)  75: 0  100: 0",
      "Warnings:             none",
  };
  EXPECT_EQ(preview.out, expected);
  EXPECT_EQ(preview.screen, "");  // nothing is left on the screen
  EXPECT_TRUE(preview.diagnostics.empty());
  EXPECT_EQ(Differences(before, Take(fake.dir.path())), std::vector<std::string>{});
}

TEST(PreviewListing, OptionsAndRuleFileAsTheyAreRead) {
  FakePlatform fake;
  Board board = SmallBoard();
  board.options.flags1 = 0x40 | 0x08 | 0x04;  // sound, notices, count reset
  board.options.tone_frequency = 880;
  board.options.bulletin_max_lines = 400;
  board.options.bulletin_directory = "C:\\PCB\\GEN\\";
  board.options.notice_text_file = "WARN.TXT";
  InstallBoard(fake, board);
  fake.environment.entries.push_back("QUORVAN_REREAD_FLAG=1");
  // A rule file's fields are taken as they stand, blanks and all.
  fake.WriteFile("QUORVAN/RULES.TXT", " 20 : 10 : 50 \r\n\r\n-3:5:1\r\n110:300:2000.5\r\n");
  const PreviewOutcome preview = Preview(fake, "@rules.txt");
  EXPECT_EQ(preview.exit_code, 0);
  EXPECT_EQ(ItemValue(preview.out, "Notices to post"), "1 user would get a notice");
  EXPECT_EQ(ItemValue(preview.out, "Count reset"), "on");
  EXPECT_EQ(ItemValue(preview.out, "Re-read flag"),
            "on (bit 0 of byte 100 set in each changed record)");
  EXPECT_EQ(ItemValue(preview.out, "Sound"), "on (880 Hz)");
  EXPECT_EQ(ItemValue(preview.out, "Bulletin"), "C:\\PCB\\GEN\\Zelmor.BLT");
  EXPECT_EQ(ItemValue(preview.out, "Bulletin line limit"),
            "400 (a longer bulletin is started anew)");
  EXPECT_EQ(ItemValue(preview.out, "Notice text file"), "C:\\QUORVAN\\WARN.TXT");
  const auto first = std::find_if(preview.out.begin(), preview.out.end(),
                                  [](const std::string& l) { return l.rfind("Rules:", 0) == 0; });
  ASSERT_LE(first + 7, preview.out.end());
  const std::vector<std::string> rules(first, first + 7);
  const std::vector<std::string> expected = {
      "Rules:                3, from C:\\QUORVAN\\RULES.TXT",
      "  rule 1              20:10:50  (Sec 20, NewSec 10, MaxDownloads 50)",
      "  rule 2              -3:5:1  (Sec -3, NewSec 5, MaxDownloads 1)",
      "                      Sec -3 is no level (0 to 255): this rule selects nobody",
      "  rule 3              110:300:2000.5  (Sec 110, NewSec 300, MaxDownloads 2000.5)",
      "                      NewSec 300 is no level (0 to 255): the pass stops with error 5 at "
      "the first user this rule selects",
      "PCBoard.dat:          C:\\PCB\\pcboard.dat",
  };
  EXPECT_EQ(rules, expected);
}

// Rules 20:10:5 and 10:5:5 and a user at level 20 with 7 downloads: the pass selects twice in
// one visit, or once when the count reset leaves 0 downloads for the second rule; in the other
// order once. The preview lists what the pass does, which a pass on a copy of the board shows.
TEST(PreviewListing, ChainsWithinOneVisitAsThePassMakesThem) {
  struct Case {
    const char* rules;
    bool count_reset;
    std::vector<std::string> selections;
    uint8_t final_level;
  };
  const std::string user = "  record      1  " + Name25("ANN LEE");
  const std::vector<Case> cases = {
      {"20:10:5\r\n10:5:5\r\n",
       false,
       {user + "       7 downloads  level  20 ->  10  rule 1  20:10:5",
        user + "       7 downloads  level  10 ->   5  rule 2  10:5:5"},
       5},
      {"20:10:5\r\n10:5:5\r\n",
       true,
       {user + "       7 downloads  level  20 ->  10  rule 1  20:10:5"},
       10},
      {"20:10:5\r\n10:5:0\r\n",
       true,
       {user + "       7 downloads  level  20 ->  10  rule 1  20:10:5",
        user + "       0 downloads  level  10 ->   5  rule 2  10:5:0"},
       5},
      {"10:5:5\r\n20:10:5\r\n",
       false,
       {user + "       7 downloads  level  20 ->  10  rule 2  20:10:5"},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rules) + (c.count_reset ? " with count reset" : ""));
    Board board;
    board.options.flags1 = c.count_reset ? 0x04 : 0x00;
    board.users = UserRecordBytes("ANN LEE", 20, 2, 7, 4);
    FakePlatform preview_board, pass_board;
    for (FakePlatform* fake : {&preview_board, &pass_board}) {
      InstallBoard(*fake, board);
      fake->WriteFile("QUORVAN/RULES.TXT", c.rules);
    }
    const PreviewOutcome preview = Preview(preview_board, "@RULES.TXT");
    EXPECT_EQ(preview.exit_code, 0);
    EXPECT_EQ(SelectionLines(preview.out), c.selections);
    EXPECT_EQ(ItemValue(preview.out, "Selections"), std::to_string(c.selections.size()));
    // The preview's record is unchanged; the pass's ends at the level the listing shows.
    EXPECT_EQ(preview_board.ReadFile(kUsersFile), board.users);
    EXPECT_EQ(Pass(pass_board, "@RULES.TXT").exit_code, 0);
    EXPECT_EQ(static_cast<uint8_t>(pass_board.ReadFile(kUsersFile)[107]), c.final_level);
  }
}

TEST(PreviewListing, ANewLevelOutsideALevelIsWhereThePassStops) {
  FakePlatform fake;
  Board board;
  board.options.flags1 = 0x08;  // notices on: none would be sent, the pass ends first
  board.users =
      Users({UserRecordBytes("SYSOP", 110, 0, 0, 1), UserRecordBytes("ANN LEE", 20, 0, 9, 2),
             UserRecordBytes("BOB RAY", 20, 0, 9, 3)});
  InstallBoard(fake, board);
  const Snapshot before = Take(fake.dir.path());
  const PreviewOutcome preview = Preview(fake, "20:300:5");
  EXPECT_EQ(preview.exit_code, 5);  // the pass's exit code
  const std::vector<std::string> expected = {
      "  record      2  " + Name25("ANN LEE") +
          "       9 downloads  level  20 -> 300  rule 1  20:300:5",
      "  The pass would stop here with error 5: the new level 300 does not fit 0 to 255. The "
      "bulletin line of this selection would be written, this record would be left as it is, "
      "and no notice would be sent.",
  };
  EXPECT_EQ(SelectionLines(preview.out), expected);
  EXPECT_EQ(ItemValue(preview.out, "Records read"), "2 of 3");
  EXPECT_EQ(ItemValue(preview.out, "Selections"), "0");
  EXPECT_EQ(ItemValue(preview.out, "Notices to post"),
            "none (the pass stops before the notices are posted)");
  EXPECT_EQ(ItemValue(preview.out, "Exit code"), "5, as the pass would end");
  EXPECT_EQ(Differences(before, Take(fake.dir.path())), std::vector<std::string>{});

  // Without a user at level 20 the rule never selects, and the preview ends as the pass would.
  FakePlatform nobody;
  board.users = UserRecordBytes("SYSOP", 110, 0, 0, 1);
  InstallBoard(nobody, board);
  const PreviewOutcome clean = Preview(nobody, "20:300:5");
  EXPECT_EQ(clean.exit_code, 0);
  EXPECT_EQ(SelectionLines(clean.out), std::vector<std::string>{});
  EXPECT_NE(std::find(clean.out.begin(), clean.out.end(), "  (none)"), clean.out.end());
}

// A table that the pass's stop cuts short says so on standard error and ends with the pass's
// code, so a script never takes the rows it has for the whole table.
TEST(PreviewSummary, ATableThePassStopCutsShortSaysWhere) {
  FakePlatform fake;
  Board board;
  board.users =
      Users({UserRecordBytes("SYSOP", 110, 0, 0, 1), UserRecordBytes("ANN LEE", 20, 0, 9, 2),
             UserRecordBytes("BOB RAY", 20, 0, 9, 3)});
  InstallBoard(fake, board);
  const PreviewOutcome table = Preview(fake, "20:300:5", PreviewFormat::kCsv);
  EXPECT_EQ(table.exit_code, 5);
  ASSERT_FALSE(table.diagnostics.empty());
  EXPECT_EQ(table.diagnostics.back(),
            "zelmor-preview: the pass would stop at record 2 of 3 with error 5 (a new level "
            "outside 0 to 255); the table ends there.");
}

// With --strict a warning fails the preview; a clean rule set and a stop keep their codes.
TEST(PreviewSummary, StrictTurnsAWarningIntoAFailure) {
  struct Case {
    std::string tail;
    int plain, strict;
  } cases[] = {
      {"20:10:50", 0, 0},                // selects JOHN DOE, warns of nothing
      {"30:10:50", 0, kPreviewWarned},   // selects nobody: a warning
      {"20:10:2OO", 0, kPreviewWarned},  // a limit that is no number as written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    FakePlatform fake;
    InstallBoard(fake, SmallBoard());
    EXPECT_EQ(Preview(fake, c.tail).exit_code, c.plain);
    fake.environment.tail = c.tail;
    EXPECT_EQ(RunPreview(
                  fake.Get(), [](const std::string&) {}, PreviewFormat::kListing, true),
              c.strict);
  }
}

TEST(PreviewListing, ATrailingFragmentIsNamedAndNotRead) {
  FakePlatform fake;
  Board board = SmallBoard();
  board.users += std::string(17, 'X');
  InstallBoard(fake, board);
  const PreviewOutcome preview = Preview(fake, "20:10:50");
  EXPECT_EQ(preview.exit_code, 0);
  EXPECT_EQ(ItemValue(preview.out, "USERS file"), "C:\\PCB\\MAIN\\USERS, 3 records");
  const auto it = std::find(preview.out.begin(), preview.out.end(),
                            std::string(22, ' ') +
                                "and a trailing fragment of 17 bytes, which is no record: the "
                                "pass neither reads nor changes it");
  EXPECT_NE(it, preview.out.end());
  EXPECT_EQ(ItemValue(preview.out, "Records read"), "3");
}

// Names that the pass would refuse a notice (a character of the command interpreter's syntax)
// are counted apart; a name's control bytes reach the listing as their glyphs, never as bytes
// that a terminal would act on.
TEST(PreviewListing, NoticesAndTheNamesRefusedOne) {
  FakePlatform fake;
  Board board;
  board.options.flags1 = 0x08;
  board.users =
      Users({UserRecordBytes("ANN LEE", 20, 0, 60, 1), UserRecordBytes("BOB|RAY", 20, 0, 60, 2),
             UserRecordBytes("CY\x1b[2JDEE", 20, 0, 60, 3)});
  InstallBoard(fake, board);
  const PreviewOutcome preview = Preview(fake, "20:10:50");
  EXPECT_EQ(preview.exit_code, 0);
  EXPECT_EQ(ItemValue(preview.out, "Notices to post"),
            "1 user would get a notice; 2 names are refused one (< > | \" % or a control "
            "character in it)");
  for (const std::string& line : preview.out) EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_NE(SelectionLines(preview.out)[2].find("CY\u2190[2JDEE"), std::string::npos);
}

std::vector<std::string> WarningLines(const std::vector<std::string>& lines) {
  std::vector<std::string> warnings;
  for (const std::string& line : lines)
    if (line.find("WARNING: ") != std::string::npos) warnings.push_back(line);
  return warnings;
}

// The table for a spreadsheet: a row for each user at a rule's level or moved by a rule (the
// chain's second rule included), the record numbered from 1, the level after every rule of the
// visit; a name a spreadsheet would read as a formula stays text. Nothing but the table goes
// to the output; the warnings go beside it.
TEST(PreviewSummary, TheTableHasARowForEachUserARuleExamines) {
  FakePlatform fake;
  Board board;
  board.users = Users(
      {UserRecordBytes("SYSOP", 110, 0, 900, 1), UserRecordBytes("=HYPERLINK(\"X\")", 20, 0, 60, 2),
       UserRecordBytes("SMITH, JOHN", 20, 0, 10, 3), UserRecordBytes("ANN LEE", 10, 0, 70, 4)});
  InstallBoard(fake, board);
  fake.WriteFile("QUORVAN/RULES.TXT", "20:10:50\r\n10:5:55\r\n");
  const PreviewOutcome table = Preview(fake, "@RULES.TXT", PreviewFormat::kCsv);
  EXPECT_EQ(table.exit_code, 0);
  const std::vector<std::string> expected = {
      "record,name,level,downloads,moved_by_rules,new_level",
      "2,\"'=HYPERLINK(\"\"X\"\")\",20,60,1 2,5",
      "3,\"SMITH, JOHN\",20,10,,20",
      "4,ANN LEE,10,70,2,5",
  };
  EXPECT_EQ(table.out, expected);
  EXPECT_EQ(WarningLines(table.diagnostics),
            std::vector<std::string>{"zelmor-preview: WARNING: rule 1 feeds rule 2: a user rule 1 "
                                     "moves to level 10 is tested by rule 2 in the same pass and "
                                     "may be moved twice"});
  EXPECT_EQ(table.screen, "");
}

// PCBoard keeps the count as an unsigned word: the heaviest downloaders, whose counts have the
// top bit set, are listed, tabled and summed up with their counts as the pass moves them.
TEST(PreviewSummary, CountsWithTheTopBitSetAreLargeCounts) {
  Board board;
  board.users =
      Users({UserRecordBytes("TOP BIT", 20, 0, 32768, 1),
             UserRecordBytes("FORTY THOUSAND", 20, 0, 40000, 2),
             UserRecordBytes("HIGHEST", 20, 0, 65535, 3), UserRecordBytes("SIXTY", 20, 0, 60, 4)});
  FakePlatform fake, csv;
  InstallBoard(fake, board);
  InstallBoard(csv, board);
  const PreviewOutcome preview = Preview(fake, "20:10:50");
  const std::vector<std::string> selections = {
      "  record      1  " + Name25("TOP BIT") +
          "   32768 downloads  level  20 ->  10  rule 1  20:10:50",
      "  record      2  " + Name25("FORTY THOUSAND") +
          "   40000 downloads  level  20 ->  10  rule 1  20:10:50",
      "  record      3  " + Name25("HIGHEST") +
          "   65535 downloads  level  20 ->  10  rule 1  20:10:50",
      "  record      4  " + Name25("SIXTY") +
          "      60 downloads  level  20 ->  10  rule 1  20:10:50",
  };
  EXPECT_EQ(SelectionLines(preview.out), selections);
  const auto at = std::find(preview.out.begin(), preview.out.end(),
                            "  rule 1 20:10:50: 4 users at level 20, 4 selected");
  ASSERT_NE(at, preview.out.end());
  EXPECT_EQ(*(at + 1),
            "    downloads: lowest 60, 25% 60, median 32768, 75% 40000, 90% 65535, highest 65535");
  const PreviewOutcome table = Preview(csv, "20:10:50", PreviewFormat::kCsv);
  EXPECT_EQ(table.out,
            (std::vector<std::string>{"record,name,level,downloads,moved_by_rules,new_level",
                                      "1,TOP BIT,20,32768,1,10", "2,FORTY THOUSAND,20,40000,1,10",
                                      "3,HIGHEST,20,65535,1,10", "4,SIXTY,20,60,1,10"}));
}

// A byte-order mark, a comment line, a limit that is no number and a rule nobody matches: the
// preview warns of each, and reads every rule exactly as the pass does, which still moves the
// users a preview lists (here the comment line's 0:0:0 moves the user at level 0).
TEST(PreviewSummary, WarningsLeaveThePassAsItIs) {
  Board board;
  board.users =
      Users({UserRecordBytes("LOCKED OUT", 0, 0, 3, 1), UserRecordBytes("JOHN DOE", 20, 0, 57, 2),
             UserRecordBytes("MARY SMITH", 30, 0, 4, 3)});
  const std::string rules =
      "\xEF\xBB\xBF"
      "20:10:50\r\n; keep them short\r\n30:20:x\r\n99:1:1\r\n";
  FakePlatform preview_board, pass_board;
  for (FakePlatform* fake : {&preview_board, &pass_board}) {
    InstallBoard(*fake, board);
    fake->WriteFile("QUORVAN/RULES.TXT", rules);
  }
  const PreviewOutcome preview = Preview(preview_board, "@RULES.TXT");
  EXPECT_EQ(preview.exit_code, 0);
  const std::vector<std::string> warnings = WarningLines(preview.out);
  const std::vector<std::string> expected = {
      "WARNING: the rule file begins with a UTF-8 byte-order mark (EF BB BF): it is read as part "
      "of rule 1's Sec, which then reads as 0; save the file without it",
      "WARNING: rule 1: Sec \"\u2229\u2557\u2510"
      "20\" is not a number; it reads as 0",
      "WARNING: rule 1: Sec 0 examines the users at level 0",
      "WARNING: rule 2: Sec \"; keep them short\" is not a number; it reads as 0",
      "WARNING: rule 2: NewSec is empty and reads as 0",
      "WARNING: rule 2: MaxDownloads is empty and reads as 0",
      "WARNING: rule 2: Sec 0 examines the users at level 0 (a comment line is read as a rule)",
      "WARNING: rule 3: MaxDownloads \"x\" is not a number; it reads as 0",
      "WARNING: rule 1 \u2229\u2557\u2510"
      "20:10:50 selects nobody: none of the 1 user at level 0 "
      "has 50 downloads or more",
      "WARNING: rule 4 99:1:1 selects nobody: no user is at level 99",
  };
  EXPECT_EQ(warnings, expected);
  EXPECT_EQ(ItemValue(preview.out, "Warnings"), "10 (the lines beginning WARNING)");
  const std::vector<std::string> selections = {
      "  record      1  " + Name25("LOCKED OUT") +
          "       3 downloads  level   0 ->   0  rule 2  ; keep them short::",
      "  record      3  " + Name25("MARY SMITH") +
          "       4 downloads  level  30 ->  20  rule 3  30:20:x",
  };
  EXPECT_EQ(SelectionLines(preview.out), selections);
  // The pass selects exactly these: the comment line's 0:0:0 selects the locked-out user (a
  // bulletin line, and with the count reset on its counts would start again from 0), the user
  // at 30 goes to 20; the user at 20 stays, since rule 1 reads as Sec 0.
  EXPECT_EQ(Pass(pass_board, "@RULES.TXT").exit_code, 0);
  const std::string users = pass_board.ReadFile(kUsersFile);
  EXPECT_EQ(static_cast<uint8_t>(users[107]), 0);
  EXPECT_EQ(static_cast<uint8_t>(users[400 + 107]), 20);
  EXPECT_EQ(static_cast<uint8_t>(users[800 + 107]), 20);
}

// The summary of each rule and the limits around its own, as the demo board's users give it.
TEST(PreviewSummary, EachRulesSpreadAndTheSelectionsAroundItsLimit) {
  FakePlatform fake;
  Board board;
  std::vector<std::string> records;
  for (int d : {0, 5, 12, 19, 25, 33, 48, 50, 61, 99})
    records.push_back(UserRecordBytes("U", 20, 0, d, 1));
  board.users = Users(records);
  InstallBoard(fake, board);
  const PreviewOutcome preview = Preview(fake, "20:10:50");
  const auto at = std::find(preview.out.begin(), preview.out.end(),
                            "  rule 1 20:10:50: 10 users at level 20, 3 selected");
  ASSERT_NE(at, preview.out.end());
  const std::vector<std::string> summary(at + 1, at + 13);
  const std::vector<std::string> expected = {
      "    downloads: lowest 0, 25% 12, median 25, 75% 50, 90% 61, highest 99",
      "       0- 9  ######################################## 2",
      "      10-19  ######################################## 2",
      "      20-29  ####################                     1",
      "      30-39  ####################                     1",
      "      40-49  ####################                     1",
      "      50-59  ####################                     1",
      "      60-69  ####################                     1",
      "      70-79                                           0",
      "      80-89                                           0",
      "      90-99  ####################                     1",
      "    would move at a limit of:  25: 6  38: 4  50: 3 (the rule's)  75: 1  100: 0",
  };
  EXPECT_EQ(summary, expected);
  EXPECT_EQ(ItemValue(preview.out, "Warnings"), "none");
}

// Each stop before the walk: the preview ends with the pass's exit code and leaves the same
// final screen as a pass on a copy of the board, and it leaves every file as it was.
TEST(PreviewStops, SameScreenAndExitCodeAsThePassAndNoFileTouched) {
  struct Case {
    const char* name;
    std::string tail;
    std::function<void(FakePlatform&)> setup;
    int exit_code;
  };
  auto remove = [](const char* relative) {
    return [relative](FakePlatform& fake) { fs::remove(fake.Host(relative)); };
  };
  const std::vector<Case> cases = {
      {"Quorvan.opt missing", "20:10:50", remove(kOptionsFile), 0},
      {"catalog missing", "20:10:50", remove(kCatalogFile), 0},
      {"Quorvan.cfg missing", "20:10:50", remove(kRunConfigFile), 0},
      {"Quorvan.opt without its signature", "20:10:50",
       [](FakePlatform& fake) {
         std::string options = fake.ReadFile(kOptionsFile);
         options[0] = 'V';
         fake.WriteFile(kOptionsFile, options);
       },
       0},
      {"rule file missing", "@NOPE.TXT", [](FakePlatform&) {}, 5},
      {"rule file not in proper format", "@RULES.TXT",
       [](FakePlatform& fake) { fake.WriteFile("QUORVAN/RULES.TXT", "20:10:50\r\nEND\r\n"); }, 5},
      {"PCBoard.dat missing", "20:10:50", remove(kPCBoardDatFile), 5},
      {"PCBoard.dat of 99 lines", "20:10:50",
       [](FakePlatform& fake) {
         fake.WriteFile(kPCBoardDatFile, PCBoardDatBytes("C:\\PCB\\MAIN\\USERS", 99));
       },
       62},
      {"USERS missing", "20:10:50", remove(kUsersFile), 5},
      {"a level beyond 16 bits", "99999:10:50", [](FakePlatform&) {}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform preview_board, pass_board;
    for (FakePlatform* fake : {&preview_board, &pass_board}) {
      InstallBoard(*fake, SmallBoard());
      c.setup(*fake);
    }
    const Snapshot before = Take(preview_board.dir.path());
    const PreviewOutcome preview = Preview(preview_board, c.tail);
    const PassOutcome pass = Pass(pass_board, c.tail);
    EXPECT_EQ(preview.exit_code, c.exit_code);
    EXPECT_EQ(pass.exit_code, c.exit_code);
    EXPECT_EQ(preview.screen, pass.screen);
    EXPECT_NE(preview.screen, "");
    EXPECT_TRUE(preview.out.empty());  // the listing is no success
    EXPECT_EQ(Differences(before, Take(preview_board.dir.path())), std::vector<std::string>{});
  }
}

// The pass's handler would log the error; the preview's shows it the same way and says on
// standard error that it is not logged, and the listing read until the stop goes there too.
TEST(PreviewStops, AnErrorIsShownButNotLogged) {
  FakePlatform fake;
  InstallBoard(fake, SmallBoard());
  fake.WriteFile(kPCBoardDatFile, PCBoardDatBytes("C:\\PCB\\MAIN\\USERS", 99));
  fake.WriteFile("PCB/QUORVAN.ERR", "an earlier entry\r\n");
  const Snapshot before = Take(fake.dir.path());
  const PreviewOutcome preview = Preview(fake, "20:10:50");
  EXPECT_EQ(preview.exit_code, 62);
  EXPECT_NE(preview.screen.find("Misc Error =  62"), std::string::npos);
  EXPECT_EQ(Differences(before, Take(fake.dir.path())), std::vector<std::string>{});
  ASSERT_FALSE(preview.diagnostics.empty());
  EXPECT_EQ(preview.diagnostics[0],
            "zelmor-preview: error 62 ends the preview; it is shown but not written to the error "
            "log QUORVAN.ERR (a preview writes no file).");
  ASSERT_GE(preview.diagnostics.size(), 3u);
  EXPECT_EQ(preview.diagnostics[1],
            "zelmor-preview: stopped as a pass would stop; read until then:");
  EXPECT_EQ(preview.diagnostics.back(), "PCBoard.dat:          C:\\PCB\\pcboard.dat");
}

// A USERS file that another process holds: the pass waits and retries, logging each retry;
// a preview cannot log, so it ends at once, naming the file, with the error's number.
TEST(PreviewStops, AFileHeldByAnotherProcessEndsThePreviewAtOnce) {
  FakePlatform fake;
  InstallBoard(fake, SmallBoard());
  FaultInjectingFileSystem held(fake.files);
  held.FailPath("USERS", 70, 1);
  fake.files = &held;
  const Snapshot before = Take(fake.dir.path());
  const PreviewOutcome preview = Preview(fake, "20:10:50");
  EXPECT_EQ(preview.exit_code, 70);
  EXPECT_NE(preview.screen.find("Permission denied opening file :"), std::string::npos);
  EXPECT_NE(preview.screen.find("C:\\PCB\\PCBoard.dat"), std::string::npos);
  EXPECT_EQ(held.faults(), 1);  // tried once, not retried
  EXPECT_EQ(Differences(before, Take(fake.dir.path())), std::vector<std::string>{});
}

// The USERS file, whose second record cannot be read (a device error).
class BadSecondRecord : public ForwardingFileSystem {
 public:
  explicit BadSecondRecord(FileSystem& inner) : ForwardingFileSystem(inner) {}
  DosError Open(std::string_view dos_path, OpenMode mode, Access access,
                std::unique_ptr<File>* file) override {
    DosError error = inner().Open(dos_path, mode, access, file);
    if (!error && dos_path.find("USERS") != std::string_view::npos)
      *file = std::make_unique<Bad>(std::move(*file));
    return error;
  }

 private:
  class Bad : public ForwardingFile {
   public:
    explicit Bad(std::unique_ptr<File> file) : ForwardingFile(std::move(file)) {}
    DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
      // A bad sector under the second record: every read that reaches into it fails.
      if (offset < 2 * UserRecord::kSize && offset + n > UserRecord::kSize)
        return DosError::Of(dos::kDeviceIoError);
      return inner().ReadAt(offset, buffer, n, got);
    }
  };
};

// An error during the walk: the listing until then has gone out, the error box follows on the
// screen, and the exit code is the error's, as the pass would end.
TEST(PreviewStops, AnErrorDuringTheWalkAfterTheListingSoFar) {
  FakePlatform fake;
  Board board = SmallBoard();
  board.users =
      Users({UserRecordBytes("JOHN DOE", 20, 5, 57, 2), UserRecordBytes("SYSOP", 110, 3, 900, 1)});
  InstallBoard(fake, board);
  BadSecondRecord bad(*fake.files);
  fake.files = &bad;
  const PreviewOutcome preview = Preview(fake, "20:10:50");
  EXPECT_EQ(preview.exit_code, 57);
  ASSERT_FALSE(preview.out.empty());
  EXPECT_EQ(preview.out.back(), "  record      1  " + Name25("JOHN DOE") +
                                    "      57 downloads  level  20 ->  10  rule 1  20:10:50");
  EXPECT_NE(preview.screen.find("Device i/o error"), std::string::npos);
  EXPECT_EQ(preview.diagnostics.size(), 1u);  // only the note that the error is not logged
}

// A Quorvan.cfg that another program empties after the start-up check: the pass shows the
// empty-configuration box and ends with 15; so does the preview.
class EmptyingRunConfig : public ForwardingFileSystem {
 public:
  EmptyingRunConfig(FileSystem& inner, std::string host_path)
      : ForwardingFileSystem(inner), host_path_(std::move(host_path)) {}
  DosError Open(std::string_view dos_path, OpenMode mode, Access access,
                std::unique_ptr<File>* file) override {
    if (dos_path.find("Quorvan.cfg") != std::string_view::npos && ++opens_ == 2)
      fs::resize_file(host_path_, 10);
    return inner().Open(dos_path, mode, access, file);
  }

 private:
  std::string host_path_;
  int opens_ = 0;
};

TEST(PreviewStops, ARunConfigurationEmptiedSinceTheStartUpCheck) {
  FakePlatform preview_board, pass_board;
  std::vector<std::unique_ptr<EmptyingRunConfig>> emptying;
  for (FakePlatform* fake : {&preview_board, &pass_board}) {
    InstallBoard(*fake, SmallBoard());
    emptying.push_back(
        std::make_unique<EmptyingRunConfig>(*fake->files, fake->Host(kRunConfigFile)));
    fake->files = emptying.back().get();
  }
  Snapshot before = Take(preview_board.dir.path());
  const PreviewOutcome preview = Preview(preview_board, "20:10:50");
  const PassOutcome pass = Pass(pass_board, "20:10:50");
  // Only the other program's change is seen.
  Snapshot after = Take(preview_board.dir.path());
  before.erase("/c/QUORVAN/Quorvan.cfg");
  after.erase("/c/QUORVAN/Quorvan.cfg");
  EXPECT_EQ(Differences(before, after), std::vector<std::string>{});
  EXPECT_EQ(preview.exit_code, 15);
  EXPECT_EQ(pass.exit_code, 15);
  EXPECT_EQ(preview.screen, pass.screen);
  EXPECT_EQ(preview.screen, "Record 102\nRecord 101\n");
}

// Without a usable argument the pass shows the usage pane during its countdown and clears it;
// the preview leaves it on the screen, so its text is what it prints.
TEST(PreviewStops, UsageLeavesThePaneToBeRead) {
  for (const std::string tail : {"", "5:10", "abc:1:1"}) {
    SCOPED_TRACE(tail);
    FakePlatform preview_board, pass_board;
    InstallBoard(preview_board, SmallBoard());
    InstallBoard(pass_board, SmallBoard());
    const Snapshot before = Take(preview_board.dir.path());
    const PreviewOutcome preview = Preview(preview_board, tail);
    EXPECT_EQ(preview.exit_code, 0);
    EXPECT_EQ(Pass(pass_board, tail).exit_code, 0);
    EXPECT_NE(preview.screen.find("Command line option for Zelmor"), std::string::npos);
    EXPECT_NE(preview.screen.find("Zelmor Sec:NewSec:Max Downloads"), std::string::npos);
    EXPECT_TRUE(preview.out.empty());
    EXPECT_EQ(Differences(before, Take(preview_board.dir.path())), std::vector<std::string>{});
  }
}

// With notices, the count reset and a bulletin in place a pass would write the USERS file, the
// bulletin, Tmp.dat and Tmp.lck and run Txt2Msg; the preview does none of it. The pass run on
// the same board afterwards shows that the snapshot sees such changes, and that the preview
// listed the records the pass changed, with the levels they got.
TEST(PreviewReadOnly, ABoardAPassWouldChangeEverywhere) {
  FakePlatform fake;
  demo::BoardOptions options;
  options.users = 120;
  options.txt2msg = "";
  const demo::UsersSummary summary = demo::WriteDemoBoard(fake.DriveC(), options);
  ASSERT_GT(summary.expected_selections, 0u);
  fake.environment.entries = {"QUORVAN=C:\\QUORVAN;NS"};
  fake.WriteFile("PCB/GEN/ZELMOR.BLT", "an earlier pass's line\r\n");

  const Snapshot before = Take(fake.dir.path());
  const PreviewOutcome preview = Preview(fake, "@RULES.TXT");
  EXPECT_EQ(preview.exit_code, 0);
  EXPECT_EQ(Differences(before, Take(fake.dir.path())), std::vector<std::string>{});
  EXPECT_TRUE(fake.programs.runs.empty());
  EXPECT_EQ(ItemValue(preview.out, "Selections"), std::to_string(summary.expected_selections));

  // The final level of each listed record: the new level of its last selection.
  std::map<uint64_t, int> listed;
  for (const std::string& line : SelectionLines(preview.out)) {
    const uint64_t record = std::stoull(line.substr(9, 6));
    listed[record] = std::stoi(line.substr(line.find("-> ") + 3, 3));
  }

  EXPECT_EQ(Pass(fake, "@RULES.TXT").exit_code, 0);
  const Snapshot after_pass = Take(fake.dir.path());
  EXPECT_FALSE(Differences(before, after_pass).empty());
  const demo::UsersComparison changes =
      demo::CompareUsersFiles(fake.Host("PCB/MAIN/USERS.BEFORE"), fake.Host("PCB/MAIN/USERS"));
  std::map<uint64_t, int> changed;
  for (const demo::UserChange& change : changes.changes)
    changed[change.record + 1] = change.after.level;
  EXPECT_EQ(listed, changed);
}

TEST(PreviewReadOnly, TheFilesRefuseEveryChange) {
  FakePlatform fake;
  fake.WriteFile("A.TXT", "abc");
  ReadOnlyFileSystem files(*fake.files);
  const std::string a = fake.ReadFile("A.TXT");

  std::unique_ptr<File> file;
  EXPECT_EQ(files.Open("C:\\NEW.TXT", OpenMode::kAppend, Access::kWrite, &file).code, 75);
  EXPECT_FALSE(fake.Exists("NEW.TXT"));
  EXPECT_EQ(files.Open("C:\\A.TXT", OpenMode::kAppend, Access::kWrite, &file).code, 75);
  EXPECT_EQ(files.Delete("C:\\A.TXT").code, 75);
  std::unique_ptr<SharingGuard> guard;
  EXPECT_EQ(files.AcquireSharingGuard("C:\\Tmp.lck", &guard).code, 75);
  EXPECT_FALSE(fake.Exists("Tmp.lck"));

  // Opened for reading and writing, as the catalog is: reads go through, writes do not.
  ASSERT_FALSE(files.Open("C:\\A.TXT", OpenMode::kBinary, Access::kReadWrite, &file));
  char buffer[3] = {};
  size_t got = 0;
  EXPECT_FALSE(file->ReadAt(0, buffer, 3, &got));
  EXPECT_EQ(std::string(buffer, got), "abc");
  EXPECT_EQ(file->WriteAt(0, "xyz", 3).code, 75);
  EXPECT_EQ(file->Write("xyz").code, 75);
  EXPECT_EQ(file->LockRange(0, 3).code, 75);
  EXPECT_FALSE(file->Close());
  EXPECT_EQ(fake.ReadFile("A.TXT"), a);

  // What is missing stays missing and reads as missing.
  EXPECT_EQ(files.Open("C:\\GONE.TXT", OpenMode::kBinary, Access::kReadWrite, &file).code, 53);
  EXPECT_FALSE(fake.Exists("GONE.TXT"));
}

// The preview's clock lets every wait pass without the host's time moving: no countdown, tone
// or error box makes the preview wait.
TEST(PreviewClock, WaitsPassWithoutTheHostsTimeMoving) {
  FakePlatform fake;
  SkippingClock clock(fake.clock);
  Platform platform = fake.Get();
  platform.clock = &clock;
  zelmor::Run run(platform);
  const uint64_t host_before = fake.clock.Micros();
  const uint64_t before = clock.Micros();
  WaitTicks(run, 91);
  WaitSecondsOrKey(run, 10);
  EXPECT_EQ(fake.clock.Micros(), host_before);
  EXPECT_GE(clock.Micros() - before, MicrosForTicks(91) + 10'000'000);
  EXPECT_EQ(clock.LocalTime().minute, fake.clock.LocalTime().minute);
}

}  // namespace
}  // namespace zelmor::testing

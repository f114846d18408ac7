/*
 * Draws the progress pane on a fake screen and compares the cells with what the operator should
 * see, both characters and colours. Each test starts a run, opens the pane, which draws the frame,
 * the fixed texts and the two counts, and then calls the Show functions, which write single fields
 * into it. Fields have fixed places: interior row r and column c are screen row r + 3 and column c
 * + 11. Text is trimmed and centred in its field, with the odd blank on the right.
 */
#include "enforce/progress_pane.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "enforce_fixture.h"
#include "text/cp437.h"

namespace zelmor::testing {
namespace {

// One letter per cell for the attributes the pane uses.
char AttributeLetter(uint8_t attribute) {
  // The high four bits are the background and the low four the foreground: 0x4F is 15, bright
  // white, on 4, red.
  static const std::map<uint8_t, char> letters = {{0x07, '.'}, {0x71, 'p'}, {0x4F, 'W'},
                                                  {0x1E, 'Y'}, {0x08, 's'}, {0x1F, 'c'},
                                                  {0x4E, 'n'}, {0x74, 'r'}, {0x0F, 'w'}};
  auto it = letters.find(attribute);
  // The expected rows hold no '?', so a cell in a colour missing from the map makes the comparison
  // fail.
  return it == letters.end() ? '?' : it->second;
}

// Both ends of the range are included and rows count from 1. RowText leaves off trailing blanks,
// so rows end at the frame and an empty row is "". In the UTF-8 result a frame character takes
// several bytes, so string positions there are no longer columns.
std::vector<std::string> TextRows(const Screen& screen, int first, int last) {
  std::vector<std::string> rows;
  for (int r = first; r <= last; ++r) rows.push_back(Cp437TextToUtf8(screen.RowText(r)));
  return rows;
}

// Unlike the text rows, these always run the full width of the screen. That is how the shadow
// shows up: it changes only colours, and row 24 is "" as text but has shadow cells here.
std::vector<std::string> AttributeRows(const Screen& screen, int first, int last) {
  std::vector<std::string> rows;
  for (int r = first; r <= last; ++r) {
    std::string row;
    for (int c = 1; c <= Screen::kColumns; ++c) row += AttributeLetter(screen.At(r, c).Attribute());
    rows.push_back(row);
  }
  return rows;
}

// Screen rows 3 to 24: the pane after its fixed texts, one record (JOHN DOE, 57 downloads),
// one rule (the text 000020, level 20) and a running count of 3, with notices off.
const std::vector<std::string> kWalkText = {
    "          ┌───────────────────────Record 104 ───────────────────────┐",
    "          │                                                         │",
    "          ├───────────────────────Record 110 ───────────────────────┤",
    "          │  Record 105         Record 106           Record 109     │",
    "          │       1234               2                   0000       │",
    "          │                                                         │",
    "          ├───────────────────────Record 111 ───────────────────────┤",
    "          │        Record 107         Record 112    Record 108      │",
    "          │         JOHN DOE             20             57          │",
    "          │                                                         │",
    "          ├──────────────────────Record 113 ────────────────────────┤",
    "          │                                                         │",
    "          │                       Record 114                        │",
    "          │                           3                             │",
    "          │                                                         │",
    "          ├───────────────────────Record 114 ───────────────────────┤",
    "          │                                                         │",
    "          │                                                         │",
    "          │                 Record 116                              │",
    "          │                                                         │",
    "          └─────────── Zelmor v1.0 - Quorvandix Package ────────────┘",
    "",
};
// . grey on black, p the pane (black on light grey, frame blue), W bright white on red,
// Y yellow on blue, c bright white on blue, n yellow on red, s the shadow.
const std::vector<std::string> kWalkAttributes = {
    "..........ppppppppppppppppppppppppWWWWWWWWWWWpppppppppppppppppppppppp...........",
    "..........pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppss.........",
    "..........ppppppppppppppppppppppppYYYYYYYYYYYppppppppppppppppppppppppss.........",
    "..........pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppss.........",
    "..........pppppWWWWWWWWWWppppppppppWWWWWWppppppppppppppppWWWWppppppppss.........",
    "..........pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppss.........",
    "..........ppppppppppppppppppppppppYYYYYYYYYYYppppppppppppppppppppppppss.........",
    "..........pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppss.........",
    "..........ppWWWWWWWWWWWWWWWWWWWWWWWWWppppWWWppppppppWWWWWWWWWWpppppppss.........",
    "..........pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppss.........",
    "..........pppppppppppppppppppppppYYYYYYYYYYYpppppppppppppppppppppppppss.........",
    "..........pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppss.........",
    "..........pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppss.........",
    "..........pppppppppppppppppppppppppWWWWWWWWppppppppppppppppppppppppppss.........",
    "..........pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppss.........",
    "..........ppppppppppppppppppppppppYYYYYYYYYYYppppppppppppppppppppppppss.........",
    "..........pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppss.........",
    "..........pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppss.........",
    "..........ppppppppppppppppppnnnnnnnnnnpppppppppppppppppppppppppppppppss.........",
    "..........pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppss.........",
    "..........ppppppppppppccccccccccccccccccccccccccccccccccpppppppppppppss.........",
    "............sssssssssssssssssssssssssssssssssssssssssssssssssssssssssss.........",
};

// Each test gets its own fixture, and with it a new run and screen, so nothing drawn by one test
// is left for the next. A test calls Start() before it opens the pane.
class ProgressPaneTest : public ::testing::Test {
 protected:
  zelmor::Run& Start() { return prepared_.Start(); }
  const Screen& screen() const { return prepared_.fake.screen; }
  PreparedRun prepared_;
};

TEST_F(ProgressPaneTest, DuringTheWalkCellForCell) {
  zelmor::Run& run = Start();
  OpenProgressPane(run, 1234, 2, false);
  // The name comes padded to 25 characters. Its blanks are trimmed before centring: 8 letters
  // leave 17 blanks, 8 of them on the left, so the J stands in column 13 + 8 = 21.
  ShowRecordProgress(run, "JOHN DOE                 ", 57);
  ShowRuleProgress(run, "000020", 20);
  ShowDowngradedCount(run, 3);
  EXPECT_EQ(TextRows(screen(), 3, 24), kWalkText);
  EXPECT_EQ(AttributeRows(screen(), 3, 24), kWalkAttributes);
}

TEST_F(ProgressPaneTest, NoticesOnLeaveRowEighteenEmpty) {
  zelmor::Run& run = Start();
  OpenProgressPane(run, 0, 1, true);
  EXPECT_EQ(Cp437TextToUtf8(screen().RowText(21)),
            "          │                                                         │");
  // With notices off, column 29 holds the first letter of the notice in yellow on red. Checking
  // the colour too catches a notice whose text was blanked but whose colour stayed.
  EXPECT_EQ(screen().At(21, 29).Attribute(), 0x71);
  // No record: 0 records, 1 rule, and neither the rule field nor the user's row is written.
  EXPECT_EQ(Cp437TextToUtf8(screen().RowText(7)),
            "          │        0                 1                              │");
  EXPECT_EQ(Cp437TextToUtf8(screen().RowText(11)),
            "          │                                                         │");
}

TEST_F(ProgressPaneTest, FieldsAreCentredAndOverwritten) {
  zelmor::Run& run = Start();
  OpenProgressPane(run, 0, 1, false);
  // Interior row 4 holds the counts: 0 records centred in 10 columns from column 5.
  EXPECT_EQ(screen().RowText(7).substr(15, 10), "    0     ");
  // A count with its top bit set is a large count, never a negative one.
  ShowRecordProgress(run, "ABCDEFGHIJKLMNOPQRSTUVWXY", 32768);
  // 25 letters fill the field exactly, so the shorter name that follows must blank the letters on
  // both sides of it.
  EXPECT_EQ(screen().RowText(11).substr(12, 25), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(screen().RowText(11).substr(52, 10), "  32768   ");
  ShowRecordProgress(run, "BO                       ", 5);
  EXPECT_EQ(screen().RowText(11).substr(12, 25), "           BO            ");
  EXPECT_EQ(screen().RowText(11).substr(52, 10), "    5     ");
  ShowRuleProgress(run, " 7", 255);
  // The blank in front of the 7 is trimmed before centring: one character in four columns gets one
  // blank on the left and two on the right.
  EXPECT_EQ(screen().RowText(7).substr(57, 4), " 7  ");
  EXPECT_EQ(screen().RowText(11).substr(41, 3), "255");
  ShowDowngradedCount(run, 12345678);
  // Eight digits fill the field from column 36. A two-digit count has 3 blanks before it, which
  // puts the 42 below in columns 39 and 40.
  EXPECT_EQ(screen().RowText(16).substr(35, 8), "12345678");
  ShowFinalCount(run, 42);
  EXPECT_EQ(screen().RowText(16).substr(38, 2), "42");
  EXPECT_EQ(screen().At(16, 39).Attribute(), 0x4F);
}

TEST_F(ProgressPaneTest, FieldTextsAtTheirEdges) {
  zelmor::Run& run = Start();
  OpenProgressPane(run, 0, 1, false);
  // Interior row 8 from column 2 (screen row 11, column 13): the user name in 25 columns.
  struct NameCase {
    std::string name;
    std::string shown;
  } names[] = {
      {std::string(25, ' '), std::string(25, ' ')},
      {std::string("\0\tAL\0", 5) + std::string(20, '\0'),
       std::string(11, ' ') + "AL" + std::string(12, ' ')},
      {"A                       Z", "A                       Z"},
      // Longer than any record's name: written as it is, trimmed.
      {"  " + std::string(30, 'L') + " " + std::string(8, 'M') + "  ",
       std::string(30, 'L') + " " + std::string(8, 'M')},
  };
  for (const NameCase& c : names) {
    ShowRecordProgress(run, c.name, 0);
    // Compared over the length of the expected text, so the overlong name is checked beyond its 25
    // columns.
    EXPECT_EQ(screen().RowText(11).substr(12, c.shown.size()), c.shown);
  }
  ShowRecordProgress(run, "X", 65535);
  EXPECT_EQ(screen().RowText(11).substr(52, 10), "  65535   ");
  // The Sec text: its first four characters centred in four columns, prepared or not.
  struct RuleCase {
    std::string sec_text;
    std::string shown;
  } rules[] = {
      {"", "    "}, {"12345", "1234"}, {"  1234", " 12 "}, {"\t5", " 5  "}, {"7 8", "7 8 "}};
  for (const RuleCase& c : rules) {
    // Filling the field with dashes first makes sure that the call under test writes all four
    // cells. Without it, blanks left from before could pass for the blanks expected of an empty
    // Sec text.
    ShowRuleProgress(run, "----", 1);
    ShowRuleProgress(run, c.sec_text, 0);
    EXPECT_EQ(screen().RowBytes(7).substr(57, 4), c.shown) << c.sec_text;
    ShowRuleProgress(run, "----", 1);
    // RuleProgressText does the cutting, trimming and centring ahead of time and returns the four
    // finished characters; ShowPreparedRuleProgress then has to give the same cells as
    // ShowRuleProgress.
    const std::string prepared = RuleProgressText(run, c.sec_text);
    EXPECT_EQ(prepared, c.shown);
    ShowPreparedRuleProgress(run, prepared, 0);
    EXPECT_EQ(screen().RowBytes(7).substr(57, 4), c.shown) << c.sec_text;
    EXPECT_EQ(screen().RowText(11).substr(41, 3), " 0 ");
  }
  // A count too wide for its eight columns is written whole.
  ShowDowngradedCount(run, 4294967295u);
  EXPECT_EQ(screen().RowText(16).substr(35, 10), "4294967295");
}

}  // namespace
}  // namespace zelmor::testing

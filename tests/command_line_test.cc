/*
 * Checks the way from the command line to a rule, and the screens around it. NumericValue turns
 * text into a number, CommandTail trims and upper-cases the tail, ReadTailOptions takes the option
 * words out, and ReadCommandLine either fills RuleFields or returns false when the usage screen is
 * due. KeyCountdown and ShowUsage run on a fake clock, so their length is compared in exact ticks
 * and their screens cell by cell. In the fixtures the fake platform is declared before the Run
 * that is built from it.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "package_fixture.h"
#include "support/numeric_value.h"
#include "support/tones.h"

namespace zelmor::testing {
namespace {

using namespace std::string_literals;

// Also builds the expected attribute rows, where a cell is two hex digits: 80 times "1F" is a full
// row of 80 cells.
std::string Repeat(std::string_view piece, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += piece;
  return result;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Reading stops at the first character that does not fit, so "1.2.3" gives 1.2, and a text without
// a number gives 0 instead of an error. For the ampersand forms the significant bits decide the
// width: &H8000 fits 16 bits and is read as signed, -32768, while &H10000 needs 17 and stays
// 65536. Leading zeros do not widen it, so &H0000FFFF is -1.
TEST(NumericValue, ReadsTheNumberTheTextBeginsWith) {
  struct Case {
    std::string text;
    // The expected double is compared exactly. In the last case 5000 digits with E-4990 leave ten
    // digits before the point, so digits and exponent have to be weighed together; the digits
    // alone would overflow.
    double value;
  } cases[] = {
      // Decimal: sign, digits, one point, exponent with E or D.
      {"5", 5},
      {"-5", -5},
      {"+5", 5},
      {"20.5", 20.5},
      {".5", 0.5},
      {"1.2.3", 1.2},
      {"1E2", 100},
      {"1e2", 100},
      {"1D2", 100},
      {"1d-2", 0.01},
      {"1E+2", 100},
      {"2.5E", 2.5},
      {"2.5E-", 2.5},
      {"12abc", 12},
      {"1,000", 1},
      {"000000000000001", 1},
      {"0.1", 0.1},
      {"0.1000000000000000055511151231257827", 0.1},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"9007199254740993", 9007199254740992.0},  // halfway: to the even double
      {"1.7976931348623157E308", 1.7976931348623157e308},
      {"4.9E-324", 4.9e-324},
      // Blanks, tabs, CR and LF are skipped wherever they stand.
      {"1 0", 10},
      {" \t1\r\n0 ", 10},
      {"- 5", -5},
      {"1 . 5", 1.5},
      {"1 E 2", 100},
      {"  7  :", 7},
      // Zero and texts that do not begin with a number.
      {"", 0},
      {"0", 0},
      {"0.0", 0},
      {"-0", 0},
      {".", 0},
      {"-", 0},
      {"abc", 0},
      {"/5", 0},
      {"@5", 0},
      {"--5", 0},
      {"+-5", 0},
      {"E5", 0},
      {"\x80\xFF", 0},
      {"-&H10", 0},  // a sign does not go with the ampersand forms
      // Hexadecimal and octal integers; no blanks are skipped after the ampersand.
      {"&H10", 16},
      {"&h1f", 31},
      {"&HfFg", 255},
      {"  &H10", 16},
      {"&H1 0", 1},
      {"& H10", 0},
      {"&H", 0},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&8", 0},
      {"&", 0},
      {"&O79", 7},
      // Up to 16 bits a 16-bit signed integer, up to 32 bits a 32-bit one, beyond: overflow.
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&HFFFF", -1},
      {"&H0000FFFF", -1},
      {"&H10000", 65536},
      {"&H7FFFFFFF", 2147483647},
      {"&H80000000", -2147483648.0},
      {"&HFFFFFFFF", -1},
      {"&H100000000", kInf},
      {"&O177777", -1},
      {"&O37777777777", -1},
      {"&O40000000000", kInf},
      // Beyond the range of a double.
      {"1E400", kInf},
      {"-1E400", -kInf},
      {"1E-400", 0},
      {"1E99999999999999999999999", kInf},
      {"1" + std::string(1000, '0'), kInf},
      {"0." + std::string(1000, '0') + "1", 0},
      {std::string(5000, '1') + "E-4990", 1111111111.11111111111111111},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumericValue(c.text), c.value) << '"' << c.text << '"';
  }
  // The table cannot show this, because -0.0 and 0.0 compare equal.
  EXPECT_TRUE(std::signbit(NumericValue("-0")));
  // 20000 nines are far beyond a double; the overflow must not end in a value that is not a
  // number.
  EXPECT_FALSE(std::isnan(NumericValue(std::string(20000, '9'))));
}

struct CommandLineTest : ::testing::Test {
  FakePlatform fake;
  zelmor::Run run{fake.Get()};
};

// The trailing blank stays, and the byte 0xE4 is left as it is, since upper-casing goes no further
// than the ASCII letters here.
TEST_F(CommandLineTest, TheTailLosesLeadingBlanksAndIsUpperCased) {
  fake.environment.tail = "   ab:c\xE4 z ";
  EXPECT_EQ(CommandTail(run), "AB:C\xE4 Z ");
  // The tab stops the trimming, so the blank behind it stays too.
  fake.environment.tail = "\t x";  // only 0x20 is a blank here
  EXPECT_EQ(CommandTail(run), "\t X");
}

// A word that begins with "-" and a letter (or "--") is an option wherever it stands; a rule may
// begin with "-" and a digit. The rest is the rule, one blank between its words.
TEST(TailOptions, OptionWordsAreTakenOutOfTheRule) {
  struct Case {
    // Word boundaries inside an argument count as well: "20:10:50 -n" in a single argument still
    // gives up its -n.
    std::vector<std::string> args;
    bool help, version, dry_run;
    // `refused` holds the first unknown option, so "--bogus" wins over a later "-x". Case matters:
    // "--DRY-RUN" is refused although "--dry-run" is known. `rest` is filled even then.
    std::string refused, rest;
  } cases[] = {
      {{"20:10:50"}, false, false, false, "", "20:10:50"},
      {{"20:10:50", "--dry-run"}, false, false, true, "", "20:10:50"},
      {{"20:10:50 -n"}, false, false, true, "", "20:10:50"},
      {{"-5:10:20"}, false, false, false, "", "-5:10:20"},
      {{"/20", ":", "10", ":", "50"}, false, false, false, "", "/20 : 10 : 50"},
      {{"20:10:50", "-h"}, true, false, false, "", "20:10:50"},
      {{"--help"}, true, false, false, "", ""},
      {{"-V", "@RULES.TXT"}, false, true, false, "", "@RULES.TXT"},
      {{"20:10:50", "--DRY-RUN"}, false, false, false, "--DRY-RUN", "20:10:50"},
      {{"--bogus", "20:10:50", "-x"}, false, false, false, "--bogus", "20:10:50"},
      {{"20:10:50", "1"}, false, false, false, "", "20:10:50 1"},
      {{"  20:10:50  "}, false, false, false, "", "20:10:50"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The brackets show in a failure message where one argument ends and the next begins.
    for (const std::string& arg : c.args) shown += "[" + arg + "]";
    SCOPED_TRACE(shown);
    const TailOptions options = ReadTailOptions(c.args);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    EXPECT_EQ(options.dry_run, c.dry_run);
    EXPECT_EQ(options.refused, c.refused);
    EXPECT_EQ(options.rest, c.rest);
  }
}

// Plain words after the rule keep the DOS reading (blanks skipped, so "50 1" is 501), and a line
// says what they made of the limit.
TEST_F(CommandLineTest, WordsAfterTheRuleAreReadAsDosReadThemWithAWarning) {
  // The tail splits at colons, so the third field is "50 1"; NumericValue skips the blank and
  // reads 501.
  fake.environment.tail = "20:10:50 1";
  RuleFields fields;
  ASSERT_TRUE(ReadCommandLine(run, &fields));
  EXPECT_EQ(fields.values[2], 501);
  ASSERT_EQ(fake.diagnostics.size(), 1u);
  EXPECT_EQ(fake.diagnostics[0],
            "Zelmor: warning: the words after the rule are read into it, as DOS reads a command "
            "line: MaxDownloads \"50 1\" reads as 501.");
  // Without this the first warning would still be in the list when the second tail is checked.
  fake.diagnostics.clear();
  // Blanks next to the colons do not change a number, so this tail brings no warning.
  fake.environment.tail = "20 : 10 : 50";
  ASSERT_TRUE(ReadCommandLine(run, &fields));
  EXPECT_TRUE(fake.diagnostics.empty());
}

// The tail loses one leading slash or backslash and splits at colons; empty pieces are skipped and
// pieces after the third are ignored. "//5:10:20" keeps a slash, so its first field reads as 0. A
// field that is missing or reads as 0 gives the usage outcome, unless the tail names a rule file
// with "@".
TEST_F(CommandLineTest, TailsGiveRuleFieldsOrTheUsageOutcome) {
  struct Case {
    std::string tail;
    bool rule;
    // The texts are upper-cased and lose their outer blanks, but keep inner ones, as in "1 0". The
    // colon after a drive letter splits too, so "@D:\PCB\RULES.TXT" arrives as "@D" and
    // "\PCB\RULES.TXT".
    std::array<std::string, 3> fields;
  } cases[] = {
      {"5:10:20", true, {"5", "10", "20"}},
      {"/5:10:20", true, {"5", "10", "20"}},
      {"\\5:10:20", true, {"5", "10", "20"}},
      {"5 : 10 : 20 ", true, {"5", "10", "20"}},
      {"5::10:20", true, {"5", "10", "20"}},
      {":5:10:20:", true, {"5", "10", "20"}},
      {"5:10:20:30", true, {"5", "10", "20"}},
      {"-5:10:20", true, {"-5", "10", "20"}},
      {"&h10:10:20", true, {"&H10", "10", "20"}},
      {"1 0:20:30", true, {"1 0", "20", "30"}},
      {"20:10:50.5", true, {"20", "10", "50.5"}},
      {"@rules.txt", true, {"@RULES.TXT", "", ""}},
      {"@D:\\PCB\\RULES.TXT", true, {"@D", "\\PCB\\RULES.TXT", ""}},
      {"/@x:0", true, {"@X", "0", ""}},
      {std::string(5000, '7') + ":1:1", true, {std::string(5000, '7'), "1", "1"}},
      {"5:10", false, {}},
      {"5:0:20", false, {}},
      {"abc:10:20", false, {}},
      {"0.0:1:1", false, {}},
      {"5:10:-0", false, {}},
      {"//5:10:20", false, {}},
      {"", false, {}},
      {"    ", false, {}},
      {"/", false, {}},
      {"\\   ", false, {}},
      {":::::", false, {}},
      {std::string(4000, ':'), false, {}},
      {std::string(4000, ' '), false, {}},
      {"\x01\xFF\x7F:2:3", false, {}},
      {"\t:\t:\t", false, {}},
      {"@", true, {"@", "", ""}},
  };
  for (const Case& c : cases) {
    fake.environment.tail = c.tail;
    // Fresh for each case, so that no text of the case before can pass for a result.
    RuleFields fields;
    const bool rule = ReadCommandLine(run, &fields);
    // Some tails are thousands of characters long, so the message shows the first 40.
    EXPECT_EQ(rule, c.rule) << '"' << c.tail.substr(0, 40) << '"';
    // The fields are compared only for a rule; after the usage outcome the test asks nothing of
    // them.
    if (rule && c.rule) {
      EXPECT_EQ(fields.texts, c.fields) << '"' << c.tail.substr(0, 40) << '"';
    }
  }
}

// Records row 25 and the elapsed ticks each time the program shows the operator a frame.
class FrameLog : public Display {
 public:
  // Keeps references, so the screen and clock must outlive the log.
  FrameLog(Screen& screen, FakeClock& clock) : screen_(screen), clock_(clock) {}
  void Refresh(bool) override {
    // Copies the row at once, because the next count overwrites it on the same screen.
    frames.push_back({clock_.Ticks(), screen_.RowText(25), screen_.RowBytes(25)});
  }
  void Suspend() override {}
  void Resume() override {}
  void Finish() override {}
  struct Frame {
    uint32_t tick;
    std::string row25;
    // The row with its trailing blanks, which the text form beside it lacks.
    std::string row25_bytes;
  };
  std::vector<Frame> frames;

 private:
  Screen& screen_;
  FakeClock& clock_;
};

struct CountdownTest : ::testing::Test {
  FakePlatform fake;
  FrameLog log{fake.screen, fake.clock};
  // Swaps the log in for the fake's own display. It reads both fake and log, so run has to be
  // declared after them.
  zelmor::Platform WithLog() {
    zelmor::Platform p = fake.Get();
    p.display = &log;
    return p;
  }
  zelmor::Run run{WithLog()};
  // A blank, the digit and 26 blanks put the prompt at column 29.
  static std::string Shown(int count) {
    return " " + std::to_string(count) + std::string(26, ' ') + "Press a key to continue";
  }
};

// Five counts of nine waits at 2 ticks make 90 ticks and 45 frames. Count 3, for example, first
// shows in frame 18 at tick 36.
TEST_F(CountdownTest, AFullCountdownLastsNinetyTicksAndLeavesABlueBar) {
  KeyCountdown(run);
  EXPECT_EQ(fake.Ticks(), 90u);
  ASSERT_EQ(log.frames.size(), 45u);  // one frame before each 2-tick wait
  for (int count = 1; count <= 5; ++count) {
    EXPECT_EQ(log.frames[static_cast<size_t>(count - 1) * 9].row25, Shown(count));
    EXPECT_EQ(log.frames[static_cast<size_t>(count - 1) * 9].tick, (count - 1) * 18u);
  }
  EXPECT_EQ(fake.screen.RowBytes(25), std::string(80, ' '));
  // The prompt is wiped at the end, but its attribute stays across the full width.
  EXPECT_EQ(fake.screen.RowAttributes(25), Repeat("1F", 80));
  EXPECT_TRUE(fake.speaker.tones.empty());  // sound is off
}

// 28 blanks, 23 characters of prompt and 29 blanks are exactly 80 columns. Printing the last of
// them on the bottom row could scroll the screen, and the text on row 24 would then move up.
TEST_F(CountdownTest, ThePromptFillsRow25WithoutScrolling) {
  fake.screen.Locate(24, 1);
  fake.screen.Print("row 24 stays", false);
  KeyCountdown(run);
  EXPECT_EQ(fake.screen.RowText(24), "row 24 stays");
  // 28 blanks, the prompt and 29 blanks, the count over the first three columns.
  EXPECT_EQ(log.frames.front().row25_bytes,
            " 1 " + std::string(25, ' ') + "Press a key to continue" + std::string(29, ' '));
  EXPECT_EQ(fake.screen.cursor_row(), 25);
}

// The keyboard is looked at once per count, at its start. A key at tick 5 therefore waits until
// tick 18, and the wait that follows ends at 20.
TEST_F(CountdownTest, AKeyInTheFirstCountIsTakenAtTheStartOfTheSecond) {
  fake.keyboard.PressAt(5, 'x');
  KeyCountdown(run);
  EXPECT_EQ(fake.Ticks(), 20u);  // the first count's 18 ticks and one more wait
  EXPECT_EQ(log.frames.back().row25, Shown(2));
  // The key is removed from the buffer, so it cannot answer a later prompt.
  EXPECT_EQ(fake.keyboard.buffered(), 0u);
}

TEST_F(CountdownTest, AKeyAlreadyWaitingEndsTheCountdownAfterOneWait) {
  fake.keyboard.Press('x');
  KeyCountdown(run);
  EXPECT_EQ(fake.Ticks(), 2u);
  EXPECT_EQ(fake.keyboard.buffered(), 0u);
}

// The fifth count runs from tick 72 to 90. A key at tick 80 comes after its one look at the
// keyboard, and no further count follows to take it.
TEST_F(CountdownTest, AKeyInTheFifthCountStaysInTheBuffer) {
  fake.keyboard.PressAt(80, 'x');
  KeyCountdown(run);
  EXPECT_EQ(fake.Ticks(), 90u);
  EXPECT_EQ(fake.keyboard.buffered(), 1u);
}

// Unlike the keyboard, the mouse is checked at each 2-tick wait, so a change at tick 7 ends it at
// 8 and one at 31 ends it at 32. What counts is a difference in the buttons: a button held from
// the start does nothing until it is released.
TEST_F(CountdownTest, AMouseButtonChangeEndsItWithinTwoTicks) {
  struct Case {
    MouseState initial, changed;
    uint32_t at, ends;
  } cases[] = {
      {{}, {1, 1, true, false}, 7, 8},                      // left pressed
      {{}, {1, 1, false, true}, 8, 8},                      // right pressed
      {{1, 1, true, false}, {1, 1, false, false}, 31, 32},  // left released
      {{}, {12, 40, false, false}, 5, 90},                  // moving does not count
  };
  for (const Case& c : cases) {
    // A new platform per case, so that the clock starts at 0 and no earlier mouse change is left
    // over.
    FakePlatform local;
    local.mouse.present = true;
    local.mouse.initial = c.initial;
    local.mouse.ChangeAt(c.at, c.changed);
    zelmor::Run r(local.Get());
    KeyCountdown(r);
    EXPECT_EQ(local.Ticks(), c.ends) << "change at " << c.at;
  }
}

TEST_F(CountdownTest, TheSignalToneComesFirst) {
  run.sound_enabled = true;
  // The frequency is stored low byte first: 0x03E8 is 1000.
  run.options.bytes[25] = 0xE8;  // 1000 Hz
  run.options.bytes[26] = 0x03;
  KeyCountdown(run);
  ASSERT_EQ(fake.speaker.tones.size(), 1u);
  EXPECT_EQ(fake.speaker.tones[0].hz, 1000);
  EXPECT_EQ(fake.speaker.tones[0].at_micros, 0u);
  EXPECT_EQ(fake.Ticks(), 90u);  // the half tick ends inside the first wait
}

TEST(ShowUsage, DrawsTheUsagePaneCellForCell) {
  FakePlatform fake;
  InstallBoard(fake);
  zelmor::Run run(fake.Get());
  ShowUsage(run);

  EXPECT_EQ(run.current_proc_id,
            ProcId::kSignalTone);  // 8 for the usage screen, then 5 for the signal tone
  EXPECT_TRUE(run.armed[static_cast<int>(HandlerInstance::kConfiguration)]);
  EXPECT_TRUE(run.IsOpen(handle::kCatalog));
  EXPECT_EQ(run.toolkit.current_pane(), 1);  // left open
  // The length of a full countdown, which ShowUsage runs before it returns.
  EXPECT_EQ(fake.Ticks(), 90u);

  // A border, 61 blanks and a border: the pane is 63 cells wide and starts at column 9.
  const std::string side = "\xB3" + std::string(61, ' ') + "\xB3";
  const std::string blank = std::string(8, ' ') + side;
  // Index 0 is screen row 1, so the pane covers rows 7 to 19. In its top line the title's 25
  // characters stand between two runs of 18, which with the corners makes 63 again. The rows hold
  // characters only; the shadow shows up in the attributes.
  const std::string rows[25] = {
      "",
      "",
      "",
      "",
      "",
      "",
      std::string(8, ' ') + "\xDA" + Repeat("\xC4", 18) + " Quorvandix Package v1.0 " +
          Repeat("\xC4", 18) + "\xBF",
      blank,
      blank,
      std::string(8, ' ') + "\xB3" + std::string(14, ' ') + "   Command line option for Zelmor" +
          std::string(14, ' ') + "\xB3",
      blank,
      std::string(8, ' ') + "\xB3" + std::string(14, ' ') + "  Zelmor Sec:NewSec:Max Downloads" +
          std::string(14, ' ') + "\xB3",
      blank,
      blank,
      blank,
      blank,
      blank,
      blank,
      std::string(8, ' ') + "\xC0" + Repeat("\xC4", 61) + "\xD9",
      "",
      "",
      "",
      "",
      "",
      "",
  };
  const std::string plain = Repeat("0F", 80);
  // Left margin 8, pane 63, shadow 2 and right margin 7 make 80 cells.
  const std::string pane_row =
      Repeat("0F", 8) + Repeat("74", 63) + Repeat("08", 2) + Repeat("0F", 7);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(fake.screen.RowText(row), rows[row - 1]) << "row " << row;
    std::string attributes = plain;
    // The shadow begins one row below the pane's top, so this row has plain cells to the right of
    // it.
    if (row == 7) attributes = Repeat("0F", 8) + Repeat("74", 63) + Repeat("0F", 9);
    if (row >= 8 && row <= 19) attributes = pane_row;
    // The shadow's bottom edge lies one row below the pane and two columns to the right, as wide
    // as the pane: 10 + 63 + 7 cells.
    if (row == 20) attributes = Repeat("0F", 10) + Repeat("08", 63) + Repeat("0F", 7);
    // The bar that the countdown leaves behind.
    if (row == 25) attributes = Repeat("1F", 80);
    EXPECT_EQ(fake.screen.RowAttributes(row), attributes) << "row " << row;
  }
}

}  // namespace
}  // namespace zelmor::testing

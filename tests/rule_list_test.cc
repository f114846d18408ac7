/*
 * Checks how downgrade rules are read, which users they select and what they change in a user
 * record. ReadRuleList takes one rule from the command-line fields, or many from a file when the
 * first field starts with @, and turns level and limit texts into numbers. RuleSelects then
 * compares a rule with a record, and ApplyRule writes the new level. Input that cannot be used
 * stops the run, so those tests look at the exit code: 5 for the file, 6 for a number out of
 * range.
 */
#include "enforce/rule_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "enforce_fixture.h"

namespace zelmor::testing {
namespace {

// Goes through the record's raw bytes, so the tests also depend on the level and the count being
// read from the right places. UserRecordBytes has to return at least kSize bytes, because the copy
// takes that many.
UserRecord User(uint8_t level, uint16_t downloads) {
  const std::string bytes = UserRecordBytes("U", level, 0, downloads);
  UserRecord record;
  std::memcpy(record.bytes.data(), bytes.data(), UserRecord::kSize);
  return record;
}

TEST(RuleValues, LevelsRoundHalfToEvenIntoSixteenBits) {
  PreparedRun prepared;
  zelmor::Run& run = prepared.Start();
  const struct {
    const char* text;
    int value;
  } cases[] = {{"20", 20},
               {"20.5", 20},
               {"21.5", 22},
               {"20.51", 21},
               {"-5", -5},
               {"abc", 0},
               {"", 0},
               {" 2 0 ", 20},
               {"&H14", 20},
               {"32767", 32767},
               {"-32768", -32768},
               {"32767.4", 32767},
               {"-32768.5", -32768},
               {"2E1", 20}};
  for (const auto& c : cases) EXPECT_EQ(RuleLevelValue(run, c.text), c.value) << c.text;
}

TEST(RuleValues, ValuesBeyondTheirRangeAreAnOverflow) {
  // The range applies after rounding: 32767.5 rounds to 32768 and overflows, while 32767.4 and
  // -32768.5 above still round to values that fit.
  const char* levels[] = {"32768", "-32769", "100000", "32767.5", "1E300"};
  for (const char* text : levels) {
    // A stop ends the run, so each text needs a new one.
    PreparedRun prepared;
    zelmor::Run& run = prepared.Start();
    EXPECT_EQ(prepared.ExitCodeOf([&] { RuleLevelValue(run, text); }), 6) << text;
  }
  // Single precision ends near 3.4E38, so 1E39 is too large while 1E38 in the next test still
  // fits. 1D300 is a valid number that only double precision could hold.
  const char* limits[] = {"1E39", "-1E39", "1D300"};
  for (const char* text : limits) {
    PreparedRun prepared;
    zelmor::Run& run = prepared.Start();
    EXPECT_EQ(prepared.ExitCodeOf([&] { RuleLimitValue(run, text); }), 6) << text;
  }
}

TEST(RuleValues, LimitIsSinglePrecisionNotRounded) {
  PreparedRun prepared;
  zelmor::Run& run = prepared.Start();
  EXPECT_EQ(RuleLimitValue(run, "50.5"), 50.5f);
  // Compared with the float 0.1f, because the double 0.1 is a different value and would never be
  // equal.
  EXPECT_EQ(RuleLimitValue(run, "0.1"), 0.1f);
  EXPECT_EQ(RuleLimitValue(run, "1E38"), 1e38f);
  EXPECT_EQ(RuleLimitValue(run, ""), 0.0f);
}

// A rule selects a user whose level equals its Sec and whose downloads have reached the limit. The
// count is unsigned, so 32768 and above pass a limit of 50, and the comparison keeps the fraction:
// 50 is below 50.5, 51 is not.
TEST(RuleSelection, TheTable) {
  DowngradeRule rule;
  rule.sec = 20;
  rule.new_sec = 10;
  rule.max_downloads = 50;
  DowngradeRule half = rule;
  half.max_downloads = 50.5f;
  DowngradeRule zero = rule;
  zero.max_downloads = 0;
  DowngradeRule high_sec = rule;
  high_sec.sec = 276;  // 20 + 256: never meets the level byte 20
  DowngradeRule widest = rule;
  widest.max_downloads = 65535;
  DowngradeRule past_widest = rule;
  past_widest.max_downloads = 65535.5f;
  const struct {
    const char* what;
    // Only a reference, so the rules above must stay alive as long as the table does.
    const DowngradeRule& rule;
    uint8_t level;
    uint16_t downloads;
    bool selected;
  } cases[] = {
      {"at the limit", rule, 20, 50, true},
      {"below", rule, 20, 49, false},
      {"above", rule, 20, 32767, true},
      {"other level", rule, 21, 99, false},
      {"top bit set", rule, 20, 32768, true},
      {"40,000", rule, 20, 40000, true},
      {"the highest count", rule, 20, 65535, true},
      {"50.5 with 50", half, 20, 50, false},
      {"50.5 with 51", half, 20, 51, true},
      {"limit 0 with 0", zero, 20, 0, true},
      {"limit 0 with the highest count", zero, 20, 65535, true},
      {"limit 65,535 with 65,535", widest, 20, 65535, true},
      {"limit 65,535 with 65,534", widest, 20, 65534, false},
      {"limit 65,535.5: nobody", past_widest, 20, 65535, false},
      {"Sec above 255", high_sec, 20, 99, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RuleSelects(c.rule, User(c.level, c.downloads)), c.selected) << c.what;
  }
}

TEST(RuleSelection, ApplyChangesLevelAndResetsCounts) {
  DowngradeRule rule;
  rule.sec = 20;
  rule.new_sec = 10;
  UserRecord kept = User(20, 57);
  kept.SetUploadCount(5);
  // Copied before the first ApplyRule, so both calls start from level 20 with 5 uploads and 57
  // downloads and differ only in the flag.
  UserRecord reset = kept;
  ApplyRule(rule, PassFlags{}, kept);
  EXPECT_EQ(kept.SecurityLevel(), 10);
  EXPECT_EQ(kept.UploadCount(), 5);
  EXPECT_EQ(kept.DownloadCount(), 57);
  ApplyRule(rule, PassFlags{.count_reset = true}, reset);
  EXPECT_EQ(reset.SecurityLevel(), 10);
  EXPECT_EQ(reset.UploadCount(), 0);
  EXPECT_EQ(reset.DownloadCount(), 0);
  // The record keeps its level in one byte, so only 0 to 255 fit; 256 cut to a byte would become
  // 0, and -1 would become 255.
  rule.new_sec = 256;
  EXPECT_FALSE(NewSecFitsLevel(rule));
  rule.new_sec = -1;
  EXPECT_FALSE(NewSecFitsLevel(rule));
  rule.new_sec = 255;
  EXPECT_TRUE(NewSecFitsLevel(rule));
}

struct Expected {
  int sec, new_sec;
  float max_downloads;
};

// The rule list read from a rule file: the rules, or the exit code of the stop.
struct FileCase {
  // Names the case in failure messages and also steers the test: a text containing "lower" makes
  // it write the file under a lower-case name.
  const char* what;
  const char* field1;
  std::string file;  // "" with exists false: no file
  bool exists;
  std::vector<Expected> rules;
  int exit_code;  // -1 when the list was read
};

TEST(ReadRuleList, FromTheCommandLine) {
  PreparedRun prepared;
  zelmor::Run& run = prepared.Start();
  const RuleList rules = ReadRuleList(run, RuleFields::Of("20", "10", "50"));
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].sec, 20);
  EXPECT_EQ(rules[0].new_sec, 10);
  EXPECT_EQ(rules[0].max_downloads, 50.0f);
  EXPECT_EQ(rules[0].sec_text, "20");
}

TEST(ReadRuleList, FromARuleFile) {
  // Fields missing from a line count as 0, a double colon separates like a single one, and
  // anything after the third field is ignored. Blank lines are skipped. The last line that is not
  // blank must contain a colon, or the whole file is refused with 5, even if earlier lines were
  // good; a colon missing from an earlier line is accepted.
  const FileCase cases[] = {
      {"two rules around a blank line",
       "@RULES.TXT",
       "20:10:50\r\n\r\n30:20:100\r\n",
       true,
       {{20, 10, 50}, {30, 20, 100}},
       -1},
      {"last line without its end",
       "@RULES.TXT",
       "20:10:50\r\n30:20:100",
       true,
       {{20, 10, 50}, {30, 20, 100}},
       -1},
      {"bare line feeds",
       "@RULES.TXT",
       "20:10:50\n30:20:100\n",
       true,
       {{20, 10, 50}, {30, 20, 100}},
       -1},
      {"missing limit", "@RULES.TXT", "20:10:\r\n", true, {{20, 10, 0}}, -1},
      {"short line takes nothing from the next",
       "@RULES.TXT",
       "20\r\n30:20:100\r\n",
       true,
       {{20, 0, 0}, {30, 20, 100}},
       -1},
      {"double colon, extra field, blanks",
       "@RULES.TXT",
       "20::10:50\r\n20:10:50:99\r\n 20 : 10 : 50 \r\n",
       true,
       {{20, 10, 50}, {20, 10, 50}, {20, 10, 50}},
       -1},
      {"letters and decimals",
       "@RULES.TXT",
       "abc:10:50\r\n20:10:50.5\r\n20.5:10:1\r\n"
       "21.5:10:1\r\n",
       true,
       {{0, 10, 50}, {20, 10, 50.5f}, {20, 10, 1}, {22, 10, 1}},
       -1},
      {"NUL and tab blank lines",
       "@RULES.TXT",
       "\t\r\n" + std::string(2, '\0') + "\r\n20:10:50\r\n",
       true,
       {{20, 10, 50}},
       -1},
      {"lower-case name found", "@RULES.TXT", "20:10:50\r\n", true, {{20, 10, 50}}, -1},
      {"last rule line without a colon", "@RULES.TXT", "20:10:50\r\nEND\r\n", true, {}, 5},
      {"blank lines only", "@RULES.TXT", " \r\n\t\r\n", true, {}, 5},
      {"empty file", "@RULES.TXT", "", true, {}, 5},
      {"missing file", "@RULES.TXT", "", false, {}, 5},
      {"@ alone names the home directory", "@", "", false, {}, 5},
      {"a level beyond 16 bits", "@RULES.TXT", "20:10:50\r\n100000:10:50\r\n", true, {}, 6},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    PreparedRun prepared;
    if (c.exists) {
      const bool lower = std::string(c.what).find("lower") != std::string::npos;
      prepared.fake.WriteFile(lower ? "QUORVAN/rules.txt" : "QUORVAN/RULES.TXT", c.file);
    }
    zelmor::Run& run = prepared.Start();
    // Assigned only if ReadRuleList returns. After a stop it stays empty, which matches the empty
    // rule lists of the failing cases.
    RuleList rules;
    EXPECT_EQ(
        prepared.ExitCodeOf([&] { rules = ReadRuleList(run, RuleFields::Of(c.field1, "", "")); }),
        c.exit_code);
    // Has to stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(rules.size(), c.rules.size());
    for (size_t i = 0; i < rules.size(); ++i) {
      EXPECT_EQ(rules[i].sec, c.rules[i].sec) << i;
      EXPECT_EQ(rules[i].new_sec, c.rules[i].new_sec) << i;
      EXPECT_EQ(rules[i].max_downloads, c.rules[i].max_downloads) << i;
    }
    if (c.exit_code == -1) {
      // A successful read must also close the rule file, so its handle is free again.
      EXPECT_FALSE(run.IsOpen(handle::kRuleFile));
    }
  }
}

TEST(ReadRuleList, MalformedFileScreenAndTone) {
  PreparedRun prepared;
  prepared.fake.WriteFile("QUORVAN/RULES.TXT", "20:10:50\r\nEND\r\n");
  zelmor::Run& run = prepared.Start();
  EXPECT_EQ(prepared.ExitCodeOf([&] { ReadRuleList(run, RuleFields::Of("@RULES.TXT", "", "")); }),
            5);
  EXPECT_EQ(prepared.fake.Row(1), "Record 102");
  EXPECT_EQ(prepared.fake.Row(2), "Input file not in proper fromat!");
  EXPECT_EQ(prepared.fake.screen.At(2, 1).Attribute(), 0x0F);
  ASSERT_FALSE(prepared.fake.speaker.tones.empty());
  // The last tone is the one checked, so other tones may come before it.
  EXPECT_EQ(prepared.fake.speaker.tones.back().hz, 1000);
  EXPECT_EQ(prepared.fake.speaker.tones.back().ticks, 10);
}

TEST(ReadRuleList, MissingFileShowsItsPath) {
  PreparedRun prepared;
  zelmor::Run& run = prepared.Start();
  EXPECT_EQ(prepared.ExitCodeOf([&] { ReadRuleList(run, RuleFields::Of("@NONE.TXT", "", "")); }),
            5);
  EXPECT_EQ(prepared.fake.Row(1), "Record 102");
  // The @ is dropped and the home directory put in front, so the operator sees the full path that
  // was tried.
  EXPECT_EQ(prepared.fake.Row(2), "  C:\\QUORVAN\\NONE.TXT Record 87");
}

TEST(ReadRuleList, LongAndJunkLines) {
  PreparedRun prepared;
  // A line of over a million characters is still one rule: its first field is no number and gives
  // 0, and the 1 after the colon becomes the new level.
  std::string junk = std::string(1 << 20, 'x') + ":1:2\r\n";
  for (int b = 0; b < 256; ++b) {
    // Carriage return and line feed would split the line, and 0x1A is the end-of-file mark of DOS
    // text. The other 253 byte values include the colon, so this line counts as a rule too.
    if (b != '\r' && b != '\n' && b != 0x1A) junk += static_cast<char>(b);
  }
  junk += "\r\n20:10:50\r\n";
  prepared.fake.WriteFile("QUORVAN/RULES.TXT", junk);
  zelmor::Run& run = prepared.Start();
  RuleList rules;
  EXPECT_EQ(
      prepared.ExitCodeOf([&] { rules = ReadRuleList(run, RuleFields::Of("@RULES.TXT", "", "")); }),
      -1);
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].sec, 0);
  EXPECT_EQ(rules[0].new_sec, 1);
  // The ordinary rule after the junk must come out whole, which shows that the reader found the
  // line ends correctly.
  EXPECT_EQ(rules[2].sec, 20);
}

}  // namespace
}  // namespace zelmor::testing

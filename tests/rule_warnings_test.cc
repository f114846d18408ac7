// The preview's warnings over a rule set: what reads as something else than it says.
#include "programs/preview/rule_warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zelmor {
namespace {

// The whole text has to form a number. Signs, a bare leading or trailing point, E or d exponents,
// the & prefixes and an inner blank pass, while 50abc fails although it begins with a number, and
// so does an exponent or prefix with no digit after it.
TEST(IsNumberText, TheNumberReadersFormsWhole) {
  struct Case {
    const char* text;
    bool number;
  };
  const Case cases[] = {
      {"50", true},
      {"-5", true},
      {"+5", true},
      {"50.5", true},
      {".5", true},
      {"5.", true},
      {"1E3", true},
      {"1d-2", true},
      {"&H1F", true},
      {"&o17", true},
      {"&17", true},
      {"5 0", true},
      {"50abc", false},
      {"abc", false},
      {"", false},
      {"1E", false},
      {"&H", false},
      {"&O8", false},
      {"5.5.5", false},
      {"-", false},
      {"; keep", false},
      {"\xEF\xBB\xBF"
       "20",
       false},
  };
  // The text is added to the message because every row fails on this same line.
  for (const Case& c : cases) EXPECT_EQ(IsNumberText(c.text), c.number) << c.text;
}

// Nothing is parsed here: the caller gives each field's text and, separately, the value it reads
// as, so a test of "50abc" must also pass 50.
DowngradeRule Rule(std::string sec, std::string new_sec, std::string max, int16_t sec_value,
                   int16_t new_sec_value, float max_value) {
  DowngradeRule rule;
  rule.sec_text = std::move(sec);
  rule.new_sec_text = std::move(new_sec);
  rule.max_downloads_text = std::move(max);
  rule.sec = sec_value;
  rule.new_sec = new_sec_value;
  rule.max_downloads = max_value;
  return rule;
}

TEST(RuleWarnings, ACleanRuleSetHasNone) {
  // The second rule moves users to level 20, the first rule's Sec, yet this gives no warning
  // because the first rule stands earlier.
  const RuleList rules = {Rule("20", "10", "50", 20, 10, 50), Rule("30", "20", "100", 30, 20, 100)};
  EXPECT_TRUE(RuleWarnings(rules, true, true).empty());
}

TEST(RuleWarnings, AByteOrderMarkAndACommentLine) {
  // The literal is split because a hex escape takes every hex digit after it: joined, \xBF20 would
  // be one escape too large for a char.
  const RuleList rules = {Rule("\xEF\xBB\xBF"
                               "20",
                               "10", "50", 0, 10, 50),
                          Rule("; keep them short", "", "", 0, 0, 0)};
  // The order is part of the check: the file's warning, then each rule's field warnings before its
  // level 0 warning.
  const std::vector<std::string> expected = {
      "the rule file begins with a UTF-8 byte-order mark (EF BB BF): it is read as part of rule "
      "1's Sec, which then reads as 0; save the file without it",
      "rule 1: Sec \"\xEF\xBB\xBF"
      "20\" is not a number; it reads as 0",
      "rule 1: Sec 0 examines the users at level 0",
      "rule 2: Sec \"; keep them short\" is not a number; it reads as 0",
      "rule 2: NewSec is empty and reads as 0",
      "rule 2: MaxDownloads is empty and reads as 0",
      "rule 2: Sec 0 examines the users at level 0 (a comment line is read as a rule)",
  };
  EXPECT_EQ(RuleWarnings(rules, true, false), expected);
  // A comment line behind the mark is still named as one.
  const std::vector<std::string> marked =
      RuleWarnings({Rule("\xEF\xBB\xBF; new limits", "", "", 0, 0, 0)}, true, false);
  EXPECT_EQ(marked.back(),
            "rule 1: Sec 0 examines the users at level 0 (a comment line is read as a rule)");
  // On the command line the same text is no file's first bytes.
  EXPECT_EQ(RuleWarnings(rules, false, false).size(), expected.size() - 1);
}

TEST(RuleWarnings, AFieldThatOnlyBeginsWithANumberSaysWhatItReadsAs) {
  // Keep this list in sorted order, since the result is sorted before the comparison. In "1O" the
  // second character is a letter, so the field reads as 1.
  const std::vector<std::string> expected = {
      "rule 1: MaxDownloads \"50abc\" is not a number; it reads as 50",
      "rule 1: NewSec \"1O\" is not a number; it reads as 1"};
  std::vector<std::string> warnings =
      RuleWarnings({Rule("20", "1O", "50abc", 20, 1, 50)}, false, false);
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, expected);
}

TEST(RuleWarnings, ARuleThatFeedsALaterOne) {
  // Rule 1 moves users to level 20, which both later rules examine, so one warning is due for
  // each.
  const RuleList rules = {Rule("30", "20", "100", 30, 20, 100), Rule("20", "10", "50", 20, 10, 50),
                          Rule("20", "5", "0", 20, 5, 0)};
  const std::vector<std::string> off = RuleWarnings(rules, true, false);
  // Stops the test here on a wrong count, before the elements are indexed.
  ASSERT_EQ(off.size(), 2u);
  EXPECT_EQ(off[0],
            "rule 1 feeds rule 2: a user rule 1 moves to level 20 is tested by rule 2 in the same "
            "pass and may be moved twice");
  // The first 19 characters end just after the second rule's number.
  EXPECT_EQ(off[1].substr(0, 19), "rule 1 feeds rule 3");
  // The third argument changes the wording but not the number of warnings; the text then turns on
  // the fed rule's limit, 50 or 0.
  const std::vector<std::string> on = RuleWarnings(rules, true, true);
  ASSERT_EQ(on.size(), 2u);
  EXPECT_NE(on[0].find("below rule 2's limit 50, so nobody is"), std::string::npos) << on[0];
  EXPECT_NE(on[1].find("which rule 3's limit 0 selects"), std::string::npos) << on[1];
  // A later rule does not feed an earlier one: the visit has passed it.
  EXPECT_TRUE(RuleWarnings({rules[1], rules[0]}, true, false).empty());
}

}  // namespace
}  // namespace zelmor

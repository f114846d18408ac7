/*
 * Turns a rule set into warning lines for the preview and leaves the rules as they are.
 * RuleWarnings first looks for a byte-order mark at the head of the list, then goes through the
 * rules in order, checking their three texts, a Sec of 0, and later rules that would pick up users
 * just moved. IsNumberText decides whether a text is a number to its last character; the values
 * shown in the messages are the ones the rule already holds.
 */
#include "programs/preview/rule_warnings.h"

#include "programs/preview/limit_summary.h"
#include "support/strings.h"
#include "text/ascii.h"

namespace zelmor {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Any radix but 16 is taken as octal; IsNumberText passes 8 or 16.
bool IsDigitOf(char c, int radix) {
  c = UpperAscii(c);
  if (radix == 16) return IsDigit(c) || (c >= 'A' && c <= 'F');
  return c >= '0' && c <= '7';
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr cuts the count to what is there, so a text shorter than the prefix simply compares
  // unequal.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string RuleAsWritten(const DowngradeRule& rule) {
  return TrimBlanks(rule.sec_text) + ":" + TrimBlanks(rule.new_sec_text) + ":" +
         TrimBlanks(rule.max_downloads_text);
}

bool IsNumberText(std::string_view raw) {
  std::string text;
  for (char c : raw)
    if (c != ' ' && c != '\t') text += UpperAscii(c);
  size_t i = 0;
  if (!text.empty() && text[0] == '&') {
    int radix = 8;
    // "&17" keeps radix 8 without a letter. "&", "&H" and "&O" have no digit left and fail the
    // length test below; "&O8" fails on its digit.
    i = 1;
    if (i < text.size() && (text[i] == 'H' || text[i] == 'O')) {
      radix = text[i] == 'H' ? 16 : 8;
      ++i;
    }
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
      if (!IsDigitOf(text[i], radix)) return false;
    return true;
  }
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      // The first character that fits neither digits nor a first point ends the scan, and the last
      // line judges what is left: "1.2.3" stops at its second point and "50ABC" at the A, so both
      // are refused.
      break;
    }
  }
  if (!digits) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'D')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent must have a digit: "5E" and "5E+" are refused, "5E+3" and "5D3" are taken.
    if (i == text.size() || !IsDigit(text[i])) return false;
    while (i < text.size() && IsDigit(text[i])) ++i;
  }
  return i == text.size();
}

std::vector<std::string> RuleWarnings(const RuleList& rules, bool from_file, bool count_reset) {
  std::vector<std::string> warnings;
  if (from_file && !rules.empty()) {
    const std::string& first = rules[0].sec_text;
    if (StartsWith(first, kUtf8Mark)) {
      warnings.push_back(
          "the rule file begins with a UTF-8 byte-order mark (EF BB BF): it is read as part of "
          "rule 1's Sec, which then reads as 0; save the file without it");
    } else if (StartsWith(first, "\xFF\xFE") || StartsWith(first, "\xFE\xFF")) {
      warnings.push_back(
          "the rule file begins with a UTF-16 byte-order mark: it is no text of single bytes, "
          "and its rules do not read as written; save it as plain text");
    }
  }
  for (size_t k = 0; k < rules.size(); ++k) {
    const DowngradeRule& rule = rules[k];
    const std::string name = "rule " + std::to_string(k + 1);
    // The text member refers into the rule, which outlives this array; value is made from the
    // number already in the rule, so a message shows what was really read.
    const struct {
      const char* field;
      const std::string& text;
      std::string value;
    } fields[] = {{"Sec", rule.sec_text, std::to_string(rule.sec)},
                  {"NewSec", rule.new_sec_text, std::to_string(rule.new_sec)},
                  {"MaxDownloads", rule.max_downloads_text, LimitText(rule.max_downloads)}};
    for (const auto& f : fields) {
      if (TrimBlanks(f.text).empty()) {
        warnings.push_back(name + ": " + f.field + " is empty and reads as 0");
      } else if (!IsNumberText(TrimBlanks(f.text))) {
        warnings.push_back(name + ": " + f.field + " \"" + TrimBlanks(f.text) +
                           "\" is not a number; it reads as " + f.value);
      }
    }
    if (rule.sec == 0) {
      std::string sec = TrimBlanks(rule.sec_text);
      // A mark in front of the first line would hide its ; or #, so the bytes come off this copy
      // before the comment test.
      if (k == 0 && from_file && StartsWith(sec, kUtf8Mark)) sec.erase(0, kUtf8Mark.size());
      const bool comment = !sec.empty() && (sec[0] == ';' || sec[0] == '#');
      warnings.push_back(name + ": Sec 0 examines the users at level 0" +
                         std::string(comment ? " (a comment line is read as a rule)" : ""));
    }
    // Only later rules can meet a moved user again. With 10:20:50 as rule 1 and 20:5:30 as rule 2,
    // users moved from 10 to 20 are tested by rule 2. Each such pair gets its own warning.
    for (size_t later = k + 1; later < rules.size(); ++later) {
      if (rules[later].sec != rule.new_sec) continue;
      std::string text = name + " feeds rule " + std::to_string(later + 1) + ": a user " + name +
                         " moves to level " + std::to_string(rule.new_sec) + " is tested by rule " +
                         std::to_string(later + 1) + " in the same pass and may be moved twice";
      if (count_reset) {
        // A count of 0 meets a limit of 0 or less but stays below a limit of 30, so the warning is
        // kept in both cases and only its ending differs.
        text += rules[later].max_downloads <= 0
                    ? " (the count reset sets the count to 0, which rule " +
                          std::to_string(later + 1) + "'s limit " +
                          LimitText(rules[later].max_downloads) + " selects)"
                    : " (as the options stand the count reset sets the count to 0, below rule " +
                          std::to_string(later + 1) + "'s limit " +
                          LimitText(rules[later].max_downloads) + ", so nobody is)";
      }
      warnings.push_back(text);
    }
  }
  return warnings;
}

}  // namespace zelmor

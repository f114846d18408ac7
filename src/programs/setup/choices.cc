/*
 * Converts between the words a sysop types and the values zelmor-setup keeps. The parsers give an
 * empty optional for text they cannot take in full, with no partial result, and the other
 * functions turn rules, options and errors back into short text.
 */
#include "programs/setup/choices.h"

#include <cstdlib>
#include <cstring>

#include "support/strings.h"
#include "text/ascii.h"
#include "text/cp437.h"

namespace zelmor::setup {

namespace {

std::optional<int> WholeNumber(std::string_view text, int low, int high) {
  // Six digits at most keep the sum within 999999, so it cannot overflow an int. Leading zeros
  // count towards the six, and a sign is refused as no digit.
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

std::optional<bool> ParseOnOff(std::string_view text) {
  const std::string v = UpperAscii(TrimBlanks(std::string(text)));
  if (v == "ON" || v == "YES" || v == "Y" || v == "TRUE" || v == "1") return true;
  if (v == "OFF" || v == "NO" || v == "N" || v == "FALSE" || v == "0") return false;
  return std::nullopt;
}

std::optional<std::vector<PackageRule>> ParseRules(std::string_view text) {
  std::vector<PackageRule> rules;
  std::string word;
  auto take = [&]() -> bool {
    // Separators in a row, as in "10:5:50, 20:5:30", leave an empty word, which is no error.
    if (word.empty()) return true;
    const size_t a = word.find(':');
    const size_t b = a == std::string::npos ? a : word.find(':', a + 1);
    // Exactly two colons are needed. In "10:5:100" a is 2 and b is 4, which gives "10", "5" and
    // "100".
    if (b == std::string::npos || word.find(':', b + 1) != std::string::npos) return false;
    auto sec = WholeNumber(std::string_view(word).substr(0, a), 0, 255);
    auto new_sec = WholeNumber(std::string_view(word).substr(a + 1, b - a - 1), 0, 255);
    auto max = WholeNumber(std::string_view(word).substr(b + 1), 0, 32767);
    // Sec has to be at least 1, although NewSec may be 0.
    if (!sec || !new_sec || !max || *sec == 0) return false;
    rules.push_back({*sec, *new_sec, *max});
    word.clear();
    return true;
  };
  for (char ch : text) {
    if (ch == ' ' || ch == ',' || ch == '\t') {
      if (!take()) return std::nullopt;
    } else {
      word.push_back(ch);
    }
  }
  // The last word has no separator after it and is taken here; text without any rule is refused.
  if (!take() || rules.empty()) return std::nullopt;
  return rules;
}

std::string RulesText(const std::vector<PackageRule>& rules) {
  std::string text;
  for (const PackageRule& r : rules) {
    if (!text.empty()) text += " ";
    text += std::to_string(r.sec) + ":" + std::to_string(r.new_sec) + ":" +
            std::to_string(r.max_downloads);
  }
  return text;
}

std::string ChoicesSummary(const PackageChoices& c) {
  auto on = [](bool b) { return b ? "on" : "off"; };
  // The file name follows the directory directly, so the directory must bring its own trailing
  // backslash.
  return std::string("notices ") + on(c.notices) + ", count reset " + on(c.count_reset) +
         ", sound " + on(c.sound) + ", the bulletin " + Cp437TextToUtf8(c.bulletin_directory) +
         "Zelmor.BLT (restarts past " + std::to_string(c.bulletin_max_lines) + " lines)";
}

std::string Why(const DosError& error) {
  std::string text = "error " + std::to_string(error.code);
  // A host_errno of 0 means no host cause is known, and the DOS code stands alone.
  if (error.host_errno != 0) text += ", " + std::string(std::strerror(error.host_errno));
  return text;
}

}  // namespace zelmor::setup

// The number reader of the command line and the rule file, against the C library's own decimal
// reader: blanks, tabs, CR and LF count for nothing outside the "&" forms, and the decimal form
// (sign, digits, one point, an exponent with E or D) is the correctly rounded double.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_board.h"
#include "support/numeric_value.h"

namespace {

bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The longest prefix of text in the decimal form, with D as E, for strtod.
std::string DecimalPrefix(const std::string& text) {
  size_t i = 0;
  std::string out;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) out += text[i++];
  bool digits = false;
  while (i < text.size() && IsDigit(text[i])) out += text[i++], digits = true;
  if (i < text.size() && text[i] == '.') {
    out += text[i++];
    while (i < text.size() && IsDigit(text[i])) out += text[i++], digits = true;
  }
  if (!digits) return "0";
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::string exponent = "e";
    size_t k = i + 1;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) exponent += text[k++];
    bool exponent_digits = false;
    while (k < text.size() && text[k] == '0') ++k, exponent_digits = true;
    // A run of exponent digits beyond any double's range means the same as a shorter one.
    std::string significant;
    while (k < text.size() && IsDigit(text[k])) {
      if (significant.size() < 12) significant += text[k];
      ++k;
      exponent_digits = true;
    }
    if (exponent_digits) out += exponent + (significant.empty() ? "0" : significant);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double value = zelmor::NumericValue(text);
  ZELMOR_FUZZ_CHECK(!std::isnan(value), "a number that is not a number");

  std::string stripped;
  for (char c : text)
    if (!IsSkipped(c)) stripped += c;
  if (!stripped.empty() && stripped[0] == '&') return 0;  // the radix forms keep their blanks
  const double without_blanks = zelmor::NumericValue(stripped);
  ZELMOR_FUZZ_CHECK(value == without_blanks, "blanks changed the value of \"" + text + "\"");

  const std::string prefix = DecimalPrefix(stripped);
  const double expected = std::strtod(prefix.c_str(), nullptr);
  ZELMOR_FUZZ_CHECK(value == expected, "\"" + text + "\" read as " + std::to_string(value) +
                                           ", the C library reads " + prefix + " as " +
                                           std::to_string(expected));
  return 0;
}

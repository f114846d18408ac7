// The number reader: the number a text begins with, in the forms a rule field may take.
#include "support/numeric_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "text/ascii.h"

namespace zelmor {

namespace {

bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the text from `pos`, skipping blanks, tabs, CR and LF wherever they stand.
class Reader {
 public:
  Reader(std::string_view text, size_t pos) : text_(text), pos_(pos) {}
  // The next character that is not skipped, or NUL at the end.
  char Peek() {
    while (pos_ < text_.size() && IsSkipped(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? UpperAscii(text_[pos_]) : '\0';
  }
  void Take() { ++pos_; }

 private:
  std::string_view text_;
  size_t pos_;
};

// The integer of an "&H" or "&O" form, from the character after the ampersand (or after the H
// or O). No blanks are skipped here. A value that fits in 16 bits is read as a 16-bit signed
// integer (&HFFFF is -1), one that fits in 32 bits as a 32-bit signed integer (&H10000 is 65536,
// &HFFFFFFFF is -1); a value beyond 32 bits is an overflow, given as infinity.
double RadixValue(std::string_view digits, int radix) {
  uint64_t value = 0;
  for (char c : digits) {
    int digit;
    c = UpperAscii(c);
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    if (digit >= radix) break;
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return std::numeric_limits<double>::infinity();
  }
  if (value <= 0xFFFFull) return static_cast<int16_t>(static_cast<uint16_t>(value));
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// The decimal form: sign, digits with at most one point, exponent with E or D. The digits are
// gathered (blanks dropped) and converted once, so the result is the correctly rounded double.
double DecimalValue(std::string_view text) {
  Reader in(text, 0);
  bool negative = false;
  if (in.Peek() == '+' || in.Peek() == '-') {
    negative = in.Peek() == '-';
    in.Take();
  }
  std::string mantissa;       // digits only; the point's place is kept in point_shift
  long long point_shift = 0;  // digits after the point
  bool seen_point = false;
  for (;;) {
    char c = in.Peek();
    if (IsDigit(c)) {
      // Leading zeros carry no value; they only shift the point.
      if (!(mantissa.empty() && c == '0')) mantissa += c;
      if (seen_point) ++point_shift;
      in.Take();
    } else if (c == '.' && !seen_point) {
      seen_point = true;
      in.Take();
    } else {
      break;
    }
  }
  long long exponent = 0;
  char c = in.Peek();
  if (c == 'E' || c == 'D') {
    in.Take();
    bool exponent_negative = false;
    if (in.Peek() == '+' || in.Peek() == '-') {
      exponent_negative = in.Peek() == '-';
      in.Take();
    }
    // Capped far beyond the range of a double, so a long run of digits cannot overflow.
    constexpr long long kCap = 1'000'000'000;
    while (IsDigit(in.Peek())) {
      if (exponent < kCap) exponent = exponent * 10 + (in.Peek() - '0');
      in.Take();
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (mantissa.empty()) return negative ? -0.0 : 0.0;
  // The number is 0.<mantissa> x 10^magnitude.
  const long long digits_before_point = static_cast<long long>(mantissa.size()) - point_shift;
  const long long magnitude = digits_before_point + exponent;
  double value;
  if (magnitude > 400) {
    value = std::numeric_limits<double>::infinity();
  } else if (magnitude < -400) {
    value = 0.0;
  } else {
    // Only the leading digits can affect the rounding of a double; 800 keeps it exact.
    std::string canonical = "0.";
    if (mantissa.size() > 800) {
      canonical += mantissa.substr(0, 800);
      canonical += '1';  // a non-zero tail keeps ties rounding correctly
    } else {
      canonical += mantissa;
    }
    canonical += 'e';
    canonical += std::to_string(magnitude);
    value = 0.0;
    auto [ptr, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range)
      value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace

double NumericValue(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && IsSkipped(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == '&') {
    std::string_view rest = text.substr(pos + 1);
    if (!rest.empty() && UpperAscii(rest[0]) == 'H') return RadixValue(rest.substr(1), 16);
    if (!rest.empty() && UpperAscii(rest[0]) == 'O') return RadixValue(rest.substr(1), 8);
    return RadixValue(rest, 8);
  }
  return DecimalValue(text.substr(pos));
}

}  // namespace zelmor

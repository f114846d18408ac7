// The number reader the rule fields are tested and converted with.
#pragma once

#include <string_view>

namespace zelmor {

// The number the text begins with (blanks skipped anywhere, &H hexadecimal, &O or & octal,
// sign, decimal point, exponent with E or D); 0 when it does not begin with one.
double NumericValue(std::string_view text);

}  // namespace zelmor

// A table for a spreadsheet: comma-separated fields, a field quoted when it holds a comma, a
// quote or a line end, and a text that a spreadsheet would take for a formula (it begins with
// = + - @, a tab or a CR) kept as text by a leading apostrophe, since user names come from a
// file that callers can write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelmor {

// One field of a text (a user name, a rule as written).
std::string CsvText(std::string_view text);

// The fields joined into one line, without its end. Numbers are given as they are printed.
std::string CsvRow(const std::vector<std::string>& fields);

}  // namespace zelmor

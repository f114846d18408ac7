/*
 * Turns texts into CSV fields and joins fields into a line; CsvRow adds only commas, so a text
 * must go through CsvText first.
 */
#include "programs/preview/csv.h"

namespace zelmor {

std::string CsvText(std::string_view text) {
  std::string field(text);
  if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' ||
                         field[0] == '\t' || field[0] == '\r'))
    field.insert(0, 1, '\'');
  // The apostrophe is already in place, so it ends up inside the quotes: =A,B becomes "'=A,B".
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string row;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    row += fields[i];
  }
  return row;
}

}  // namespace zelmor

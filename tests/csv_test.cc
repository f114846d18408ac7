/*
 * Pins how CsvText turns one text into a field and how CsvRow joins finished fields.
 */
#include "programs/preview/csv.h"

#include <gtest/gtest.h>

namespace zelmor {
namespace {

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBeAndFormulasStayText) {
  struct Case {
    const char* text;
    const char* field;
  };
  // An equals sign gets the apostrophe only in front, so A=B stays bare.
  const Case cases[] = {
      {"CLAUDIA JAMISON", "CLAUDIA JAMISON"},
      {"SMITH, JOHN", "\"SMITH, JOHN\""},
      {"THE \"KID\"", "\"THE \"\"KID\"\"\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"A=B", "A=B"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvText(c.text), c.field) << c.text;
  // CsvRow adds only commas: "A,B" arrives already quoted and isn't quoted twice.
  EXPECT_EQ(CsvRow({"1", CsvText("A,B"), "", "20"}), "1,\"A,B\",,20");
}

}  // namespace
}  // namespace zelmor

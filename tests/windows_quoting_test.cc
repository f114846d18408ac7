// The command line a Windows program is started with: each argument comes back out of the
// C runtime's split exactly as it went in, whatever blanks, quotes and backslashes it holds.
#include "host/windows_quoting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelmor::testing {
namespace {

using Args = std::vector<std::string>;

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsItAndSplitsBackToTheSameArguments) {
  struct Case {
    Args argv;
    std::string line;
  } cases[] = {
      {{"C:\\BBS\\Txt2Msg.exe", "-nilr", "0"}, "C:\\BBS\\Txt2Msg.exe -nilr 0"},
      {{"C:\\Program Files\\Txt2Msg.exe", "x"}, "\"C:\\Program Files\\Txt2Msg.exe\" x"},
      {{"T", "-tJOHN DOE"}, "T \"-tJOHN DOE\""},
      {{"T", ""}, "T \"\""},
      {{"T", "say \"hi\""}, "T \"say \\\"hi\\\"\""},
      // Backslashes count only before a quote, there and before the closing quote.
      {{"T", "C:\\QUORVAN\\NOTICE.TXT"}, "T C:\\QUORVAN\\NOTICE.TXT"},
      {{"T", "a\\\"b"}, "T \"a\\\\\\\"b\""},
      {{"T", "ends in \\"}, "T \"ends in \\\\\""},
      {{"T", "two\\\\ \\\\"}, "T \"two\\\\ \\\\\\\\\""},
      // No shell reads the line: its characters need nothing.
      {{"T", "100%", "a^b", "x&y", "<in>", "|"}, "T 100% a^b x&y <in> |"},
      {{"T", "tab\there"}, "T \"tab\there\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsCommandLine(c.argv), c.line) << c.line;
    EXPECT_EQ(SplitWindowsCommandLine(c.line), c.argv) << c.line;
  }
}

TEST(WindowsCommandLine, TheSplitReadsDoubledQuotesAndRunsOfBlanks) {
  EXPECT_EQ(SplitWindowsCommandLine("prog   a\t\"b c\"  \"say \"\"x\"\"\""),
            (Args{"prog", "a", "b c", "say \"x\""}));
  EXPECT_EQ(SplitWindowsCommandLine("\"C:\\a b\\p.exe\" \\\\x"), (Args{"C:\\a b\\p.exe", "\\\\x"}));
}

}  // namespace
}  // namespace zelmor::testing

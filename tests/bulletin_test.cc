/*
 * Checks the bulletin's text byte by byte: first the formatters for levels, selection lines and
 * the summary, then the path and the opening of the file on a fake board. A test that opens a
 * bulletin gets its Run from PreparedRun::Start and passes the file calls to ExitCodeOf, which is
 * expected to give -1 when they go through and 76 when the open fails. What was written is then
 * read back from the fake files. The selection-line tests share one column layout, and the
 * line-limit tests share the header's length.
 */
#include "enforce/bulletin.h"

#include <gtest/gtest.h>

#include <cstring>

#include "enforce_fixture.h"
#include "foundation/guard.h"

namespace zelmor::testing {
namespace {

// Nine lines, since the two empty ones count as well: five records, a blank, two records, a blank.
// The line-limit cases rely on that number.
const char kHeader[] =
    "Record 119\r\nRecord 120\r\nRecord 121\r\nRecord 122\r\nRecord 123\r\n\r\n"
    "Record 124\r\nRecord 125\r\n\r\n";

// Builds the record from raw stored bytes, so the formatters have to find the name, level and
// count in them. The memcpy needs UserRecordBytes to give at least kSize bytes.
UserRecord Record(std::string_view name, uint8_t level, uint16_t downloads) {
  const std::string bytes = UserRecordBytes(name, level, 0, downloads);
  UserRecord record;
  std::memcpy(record.bytes.data(), bytes.data(), UserRecord::kSize);
  return record;
}

// Gives n complete lines, the last one with its CR LF too, so the line count is exactly n.
std::string Lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "old line " + std::to_string(i) + "\r\n";
  return text;
}

// The form is three characters wide. A value that is not negative has a blank in front if there is
// room, and the rest is filled on the right: 5 gives " 5 ". With three digits the blank goes, so
// 110 stays whole. What is longer loses its right end: -300 gives "-30" and 1000 gives "100".
TEST(Bulletin, LevelForm) {
  const struct {
    int value;
    const char* text;
  } cases[] = {{5, " 5 "},   {20, " 20"},  {110, "110"},  {-5, "-5 "},  {0, " 0 "},
               {255, "255"}, {300, "300"}, {-300, "-30"}, {1000, "100"}};
  for (const auto& c : cases) EXPECT_EQ(FormatLevel(c.value), c.text) << c.value;
}

TEST(Bulletin, SelectionLineOfJohnDoe) {
  const std::string line = FormatSelectionLine(Record("JOHN DOE", 20, 57), 10);
  // The columns add up to 67: 4 for the colour code, 25 for the name, 6 blanks, 10 for the count,
  // 6 blanks, 3 for the record's level, 10 blanks and 3 for the level passed in. The later tests
  // cut the line at offsets that follow from this: 4, 35, 45, 51 and 64.
  const std::string expected = std::string("@X0F") + "JOHN DOE" + std::string(17, ' ') +
                               std::string(6, ' ') + " 57" + std::string(7, ' ') +
                               std::string(6, ' ') + " 20" + std::string(10, ' ') + " 10";
  EXPECT_EQ(line, expected);
  EXPECT_EQ(line.size(), 67u);
}

TEST(Bulletin, SelectionLineLevelsAndCountsPastTheSignedRange) {
  // PCBoard's count is an unsigned word: a count with its top bit set is a large count, never a
  // negative one, and the widest fits the column with the blank before it.
  const struct {
    uint16_t downloads;
    const char* column;
  } counts[] = {{32767, " 32767    "},
                {32768, " 32768    "},
                {40000, " 40000    "},
                {65535, " 65535    "},
                {0, " 0        "}};
  for (const auto& c : counts) {
    const std::string line = FormatSelectionLine(Record("JOHN DOE", 110, c.downloads), 5);
    EXPECT_EQ(line.size(), 67u);
    EXPECT_EQ(line.substr(35, 10), c.column) << c.downloads;
    // A five-digit count has to use up its own padding and must not push the level to the right.
    EXPECT_EQ(line.substr(45, 6), std::string(6, ' ')) << c.downloads;
  }
  const std::string line = FormatSelectionLine(Record("JOHN DOE", 110, 65535), 5);
  EXPECT_EQ(line.substr(51, 3), "110");
  EXPECT_EQ(line.substr(64, 3), " 5 ");
  // A name of 25 bytes as stored, whatever bytes it holds.
  const std::string full = FormatSelectionLine(Record("ABCDEFGHIJKLMNOPQRSTUVWXY", 20, 0), 300);
  EXPECT_EQ(full.substr(4, 25), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(full.substr(64, 3), "300");
}

// CR, LF and 0x1A are swapped one for one with 0x7F, so the name keeps its 25 columns and the line
// its 67.
TEST(Bulletin, NameBytesThatWouldBreakTheLineAreWrittenAsDel) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"EVIL\r\nSYSOP", "EVIL\x7F\x7FSYSOP"},
      {"END\x1AHERE", "END\x7FHERE"},
      {"LF\nONLY", "LF\x7FONLY"},
      {"\x80\x9B\xFF TAB\t", "\x80\x9B\xFF TAB\t"},  // other bytes stay as stored
  };
  for (const auto& c : cases) {
    const std::string line = FormatSelectionLine(Record(c.name, 20, 57), 10);
    EXPECT_EQ(line.size(), 67u);
    std::string expected = c.shown;
    // Pads the shown name to the full field: the first case is 11 bytes with its two marks, so 14
    // blanks follow.
    expected.resize(25, ' ');
    EXPECT_EQ(line.substr(4, 25), expected) << c.shown;
  }
}

// A name's end-of-file mark would end the line count there, so a bulletin past its limit would
// never restart; a CR LF would split the line and count twice.
TEST(Bulletin, TheLineLimitCountsTheLinesAfterANameOfControlBytes) {
  const struct {
    const char* what;
    // The literals below are split after \x1A because B is a hex digit and would otherwise be read
    // as part of the escape.
    std::string name;
    int16_t limit;  // the header's 9 lines and the pass's 2: 11 lines
    bool restarted;
  } cases[] = {
      {"end-of-file mark, over the limit",
       "A\x1A"
       "B",
       10, true},
      {"end-of-file mark, at the limit",
       "A\x1A"
       "B",
       11, false},
      {"CR LF, at the limit", "A\r\nB", 11, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.options.bulletin_max_lines = c.limit;
    PreparedRun prepared(board);
    zelmor::Run& run = prepared.Start();
    ASSERT_EQ(prepared.ExitCodeOf([&] {
      OpenReportBulletin(run);
      WriteBulletinLine(run, Record(c.name, 20, 57), 10);
      WriteBulletinLine(run, Record("NEXT USER", 20, 57), 10);
      CloseFile(run, handle::kBulletin);
      OpenReportBulletin(run);
      CloseAllFiles(run);
    }),
              -1);
    const std::string bulletin = prepared.fake.ReadFile("Zelmor.BLT");
    EXPECT_EQ(bulletin.find('\x1A'), std::string::npos);
    // A restarted bulletin is the bare header, because nothing is written after the second open.
    EXPECT_EQ(bulletin == kHeader, c.restarted);
    if (!c.restarted) {
      // A selection line is 67 bytes and its CR LF, so the two lines add 138 bytes to the header.
      EXPECT_EQ(bulletin.size(), sizeof kHeader - 1 + 2 * 69);
    }
  }
}

// The date is month, day and year with two digits apiece, so 2003 shows as 03. The seconds are
// dropped without rounding: 00:09:59 shows as 00:09. The count has no fixed width, so the line
// grows with it.
TEST(Bulletin, SummaryLine) {
  EXPECT_EQ(FormatSummaryLine(5, LocalDateTime{1995, 12, 21, 16, 5, 0}),
            "@X0F(@X0E12-21-95@X0F  @X0E16:05@X0F) @X0A  5 Users Downgraded @X0F");
  EXPECT_EQ(FormatSummaryLine(1234, LocalDateTime{2003, 1, 2, 0, 9, 59}),
            "@X0F(@X0E01-02-03@X0F  @X0E00:09@X0F) @X0A  1234 Users Downgraded @X0F");
}

// The bulletin is always Zelmor.BLT, whole, in the folder the options name: repeated
// separators, a long folder or a folder without its "\" never make the name another file's.
TEST(Bulletin, PathFromTheOptions) {
  // Three characters, 41 letters and a separator make 45; the file name's 10 bring the path to 55.
  const std::string a41 = "C:\\" + std::string(41, 'A') + "\\";
  // An empty or blank folder gives the bare name, a drive alone gets no separator, and a run of
  // separators shrinks to its first one, so a mixed run that starts with "/" leaves "/".
  const struct {
    std::string folder;
    std::string path;
  } cases[] = {
      {"C:\\PCB\\GEN\\", "C:\\PCB\\GEN\\Zelmor.BLT"},
      {"", "Zelmor.BLT"},
      {"   ", "Zelmor.BLT"},
      {"D:", "D:Zelmor.BLT"},
      {"\\", "\\Zelmor.BLT"},
      {"C:\\PCB\\GEN", "C:\\PCB\\GEN\\Zelmor.BLT"},
      {"C:\\PCB\\\\GEN//\\", "C:\\PCB\\GEN/Zelmor.BLT"},
      {a41, a41 + "Zelmor.BLT"},  // 45 characters: not cut to 50
      // 50 characters that end in the users file's name: still a folder of that name.
      {"C:\\PCB\\MAIN" + std::string(34, '\\') + "USERS", "C:\\PCB\\MAIN\\USERS\\Zelmor.BLT"},
  };
  for (const auto& c : cases) {
    Board board;
    board.options.bulletin_directory = c.folder;
    PreparedRun prepared(board);
    EXPECT_EQ(BulletinPath(prepared.Start()), c.path) << c.folder;
  }
}

// USERS is a file here, so a bulletin below it cannot be opened and the run ends with 76. If the
// joined path were cut at 50 characters, what remained would name the users file itself.
TEST(Bulletin, AFolderOfSeparatorsEndingInAFileNeverWritesIntoTheFile) {
  Board board;
  board.options.bulletin_directory = "C:\\PCB\\MAIN" + std::string(34, '\\') + "USERS";
  PreparedRun prepared(board);
  prepared.fake.WriteFile("PCB/MAIN/USERS", "records");
  zelmor::Run& run = prepared.Start();
  EXPECT_EQ(prepared.ExitCodeOf([&] { OpenReportBulletin(run); }), 76);
  // The exit code alone would not show bytes that were changed before the error came.
  EXPECT_EQ(prepared.fake.ReadFile("PCB/MAIN/USERS"), "records");
}

struct OpenCase {
  const char* what;
  int16_t max_lines;
  // False leaves the file out altogether, while true with an empty `before` makes a file of no
  // bytes.
  bool exists;
  std::string before;
  std::string after_open;  // the bulletin once it is open and a line was appended
};

// A file with at most max_lines lines is kept, and a longer one is replaced by the header; a
// missing or empty one gets the header too. An unfinished last line counts, so "a", "b" and "c"
// without a final CR LF are three lines and pass a limit of 2.
TEST(Bulletin, OpenWithTheLineLimit) {
  const std::string added = "@X0Fadded\r\n";
  const OpenCase cases[] = {
      {"missing", 100, false, "", kHeader + added},
      {"empty", 100, true, "", kHeader + added},
      {"30 of 30 kept", 30, true, Lines(30), Lines(30) + added},
      {"31 of 30 restarted", 30, true, Lines(31), kHeader + added},
      {"limit 0 restarts", 0, true, Lines(1), kHeader + added},
      {"negative limit restarts", -1, true, Lines(1), kHeader + added},
      {"last line without end counts", 2, true, "a\r\nb\r\nc", kHeader + added},
      {"two lines kept", 2, true, "a\r\nb", "a\r\nb" + added},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.options.bulletin_max_lines = c.max_lines;
    PreparedRun prepared(board);
    if (c.exists) prepared.fake.WriteFile("Zelmor.BLT", c.before);
    zelmor::Run& run = prepared.Start();
    EXPECT_EQ(prepared.ExitCodeOf([&] {
      OpenReportBulletin(run);
      // The text goes straight after the last byte, with no line end put in first: a kept file
      // that ends in "b" then ends in "b@X0Fadded".
      WriteTextLine(run, handle::kBulletin, "@X0Fadded");
      CloseAllFiles(run);
    }),
              -1);
    EXPECT_EQ(prepared.fake.ReadFile("Zelmor.BLT"), c.after_open);
  }
}

TEST(Bulletin, MissingDirectoryIsAnErrorOnTheFirstOpen) {
  Board board;
  board.options.bulletin_directory = "C:\\NOWHERE\\";
  PreparedRun prepared(board);
  zelmor::Run& run = prepared.Start();
  EXPECT_EQ(prepared.ExitCodeOf([&] { OpenReportBulletin(run); }), 76);
}

TEST(Bulletin, LinesAndSummaryAreAppended) {
  PreparedRun prepared;
  zelmor::Run& run = prepared.Start();
  ASSERT_EQ(prepared.ExitCodeOf([&] {
    OpenReportBulletin(run);
    WriteBulletinLine(run, Record("JOHN DOE", 20, 57), 10);
    WriteBulletinSummary(run, 1);
    CloseAllFiles(run);
  }),
            -1);
  // The date and time are not arguments of WriteBulletinSummary, so they come from the run. The
  // wording stays plural for a count of 1.
  EXPECT_EQ(prepared.fake.ReadFile("Zelmor.BLT"),
            kHeader + FormatSelectionLine(Record("JOHN DOE", 20, 57), 10) + "\r\n" +
                "@X0F(@X0E12-21-95@X0F  @X0E16:05@X0F) @X0A  1 Users Downgraded @X0F\r\n");
}

}  // namespace
}  // namespace zelmor::testing

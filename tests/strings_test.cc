/*
 * Runs the text helpers and two file helpers over tables of inputs and expected results. Helpers
 * that need program state get a Run built from a FakePlatform, so the screen, drive C and speaker
 * they act on belong to the fake. Several cases also check the caller's own variables, since
 * trimming and token taking change them in place. Error cases install an error_handler that
 * records or reports the call, and a run that ends is seen as a thrown RunEnd. Centring has a side
 * effect the error cases depend on: it arms the run's minimal handler.
 */
#include "support/strings.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "foundation/guard.h"

namespace zelmor::testing {
namespace {

using namespace std::string_literals;

// Blanks go from the ends only: in "\0\tx\0y\t \0" the NUL between x and y stays. The s suffix on
// such literals is needed, because a plain literal would end at its first NUL.
TEST(TrimBlanks, DropsNulSpaceAndTabFromBothEnds) {
  struct Case {
    std::string text, trimmed;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\0\0\0"s, ""},
      {"\t \0 \t\0"s, ""},
      {" a b ", "a b"},
      {"\0\tx\0y\t \0"s, "x\0y"s},
      {"abc", "abc"},
      {"\x01 abc \xFF", "\x01 abc \xFF"},  // only NUL, blank and tab are blanks
      {"\r\nabc\r\n", "\r\nabc\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << c.text;
}

// Delimiters are dropped on both sides of the token, so "x  y" leaves "y" and not " y", and "12:"
// leaves nothing. Each character of the delimiter text counts by itself: ":;" splits "a;:b" at
// either one.
TEST(NextToken, TakesTokensAndSkipsRunsOfDelimiters) {
  struct Case {
    std::string text, delimiters, token, rest;
  } cases[] = {
      {"::12:34", ":", "12", "34"},
      {"34", ":", "34", ""},
      {"", ":", "", ""},
      {"12:", ":", "12", ""},
      {":::", ":", "", ""},
      {"a:b", "", "a:b", ""},  // no delimiters: the whole text
      {"a;:b", ":;", "a", "b"},
      {"A:a", "a", "A:", ""},  // case-sensitive
      {"x  y", " ", "x", "y"},
  };
  for (const Case& c : cases) {
    // The stale token shows that the output is overwritten even when the text holds no token, as
    // with ":::".
    std::string text = c.text, token = "stale";
    NextToken(text, c.delimiters, token);
    EXPECT_EQ(token, c.token) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(NextToken, WalksATextToItsEnd) {
  std::string text = "::12:34", token;
  NextToken(text, ":", token);
  EXPECT_EQ(token, "12");
  NextToken(text, ":", token);
  EXPECT_EQ(token, "34");
  EXPECT_EQ(text, "");
  // A call on the used-up text gives an empty token, which is how a caller walking the text knows
  // to stop.
  NextToken(text, ":", token);
  EXPECT_EQ(token, "");
}

// The first empty token is stored and ends the filling. "100" over {x, y, z} therefore gives
// {"100", "", "z"}: the second element is cleared and the third is never reached.
TEST(SplitTokens, LeavesElementsAfterTheFirstEmptyOneUntouched) {
  std::array<std::string, 3> tokens = {"x", "y", "z"};
  SplitTokens("100:50:5", ":", tokens);
  EXPECT_EQ(tokens, (std::array<std::string, 3>{"100", "50", "5"}));

  tokens = {"x", "y", "z"};
  SplitTokens("100:50", ":", tokens);
  EXPECT_EQ(tokens, (std::array<std::string, 3>{"100", "50", ""}));

  // The array still holds {"100", "50", ""} here, so the last element is empty from the call
  // before and not because this one wrote it.
  SplitTokens("100", ":", tokens);  // the same array again
  EXPECT_EQ(tokens, (std::array<std::string, 3>{"100", "", ""}));

  tokens = {"x", "y", "z"};
  SplitTokens("100", ":", tokens);
  EXPECT_EQ(tokens, (std::array<std::string, 3>{"100", "", "z"}));

  tokens = {"x", "y", "z"};
  SplitTokens("", ":", tokens);
  EXPECT_EQ(tokens, (std::array<std::string, 3>{"", "y", "z"}));
}

TEST(SplitTokens, DropsTokensBeyondTheElementsAndKeepsTheText) {
  std::array<std::string, 3> tokens;
  const std::string text = "a;b;c;d";
  SplitTokens(text, ";", tokens);
  EXPECT_EQ(tokens, (std::array<std::string, 3>{"a", "b", "c"}));
  EXPECT_EQ(text, "a;b;c;d");
}

// The spare width is halved and rounded down for the left side: "abc" in 80 leaves 77, so 38
// blanks go before it and 39 after. A text as wide as the width or wider, or a width of zero or
// less, gives the trimmed text uncut.
TEST(Centering, CentresWithTheOddBlankToTheRight) {
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  struct Case {
    std::string text;
    int width;
    std::string centred;
  } cases[] = {
      {"", 80, std::string(80, ' ')},
      {"abc", 80, std::string(38, ' ') + "abc" + std::string(39, ' ')},
      {std::string(80, 'x'), 80, std::string(80, 'x')},
      {" " + std::string(85, 'y') + " ", 80, std::string(85, 'y')},  // not cut
      {"ab", 5, " ab  "},
      {"ab", 2, "ab"},
      {"ab", 1, "ab"},
      {"ab", 0, "ab"},
      {"ab", -3, "ab"},
      {"\t ab\0"s, 4, " ab "},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // Width 80 goes through CenterText, which takes no width of its own; the other widths go
    // through CenterInWidth.
    std::string centred = c.width == 80 ? CenterText(run, text) : CenterInWidth(run, text, c.width);
    EXPECT_EQ(centred, c.centred) << c.text << " in " << c.width;
    EXPECT_EQ(text, TrimBlanks(c.text));  // the caller's text is trimmed in place
  }
}

TEST(Centering, TrimsTheCallersVariableAndArmsTheMinimalHandler) {
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  std::string text = "  x  ";
  EXPECT_FALSE(run.minimal_handler_armed);
  CenterText(run, text);
  EXPECT_EQ(text, "x");
  EXPECT_TRUE(run.minimal_handler_armed);
}

TEST(Centering, InABufferGivesWhatCenterInWidthGives) {
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  const std::string texts[] = {"",  "ab",     "JOHN DOE                 ", " \t x y \0"s,
                               "7", "-32768", std::string(25, 'N'),        "  "};
  for (const std::string& text : texts) {
    for (int width : {-2, 0, 1, 2, 3, 4, 8, 10, 25, 31}) {
      // CenterInWidth trims its argument, so it gets a copy and CenterInBuffer still sees the
      // blanks around the original.
      std::string caller = text;
      const std::string expected = CenterInWidth(run, caller, width);
      // The longest result is 31 bytes, from the largest width, so the buffer never cuts one and
      // the two functions can be compared directly.
      std::array<char, 32> buffer;
      EXPECT_EQ(CenterInBuffer(run, text, width, buffer), expected)
          << "'" << text << "' in " << width;
    }
  }
}

TEST(Centering, InABufferLeavesTheTextAsItIsAndIsCutAtTheBuffersEnd) {
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  const std::string text = " ab ";
  std::array<char, 4> buffer;
  EXPECT_EQ(CenterInBuffer(run, text, 7, buffer), "  ab");  // "  ab   " cut after four bytes
  EXPECT_EQ(text, " ab ");
  EXPECT_TRUE(run.minimal_handler_armed);
  // The width of 2 does not shorten the text; only the four-byte buffer does.
  EXPECT_EQ(CenterInBuffer(run, "abcdef", 2, buffer), "abcd");
  EXPECT_EQ(CenterInBuffer(run, "x", 9, std::span<char>()), "");
}

// Bits count from 1, with the highest bit of each byte first: bit 1 is 0x80 of the first byte, bit
// 8 its 0x01, and bit 9 is 0x80 of the second byte.
TEST(TestBit, NumbersBitsFromTheTopOfTheFirstByte) {
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  struct Case {
    std::string flags;
    int bit;
    int16_t result;
  } cases[] = {
      {"\x80", 1, 1},      {"\x80", 2, 0},      {"\x80", 8, 0},      {"\x01", 8, 1},
      {"\x01", 1, 0},      {"\x00\x80"s, 9, 1}, {"\x00\x80"s, 1, 0}, {"\x00\x01"s, 16, 1},
      {"\x40", 2, 1},      {"\x08", 5, 1},      {"\x04", 6, 1},      {"\xFF", 3, 1},
      {"\x00\xFF"s, 8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TestBit(run, c.flags, c.bit), c.result == 1) << "bit " << c.bit;
  }
}

// A bit beyond the flags is error 5: through the error handler before the minimal handler is
// armed, through the minimal handler afterwards.
TEST(TestBit, ABitBeyondTheFlagsIsAnInvalidArgument) {
  FakePlatform fake;
  {
    zelmor::Run run(fake.Get());
    // Static, so that the handler can set it without a capture; it is cleared by hand because it
    // keeps its value if the test runs again in the same process.
    static int handled = 0;
    handled = 0;
    run.error_handler = [](zelmor::Run&, const DosError& error) {
      // The code is stored before EndRun, which leaves by throwing RunEnd.
      handled = error.code;
      EndRun(error.code);
    };
    try {
      TestBit(run, "\x80", 9);
      ADD_FAILURE() << "no error";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exit_code, 5);
    }
    EXPECT_EQ(handled, 5);
  }
  {
    zelmor::Run run(fake.Get());
    run.error_handler = [](zelmor::Run&, const DosError&) {
      ADD_FAILURE() << "the error handler ran";
    };
    fake.WriteFile("open.txt", "x");
    // Left open on purpose: the check at the end shows that the minimal handler closes the run's
    // files.
    OpenFile(run, 3, "C:\\open.txt", OpenMode::kBinary, Access::kRead);
    std::string text = "x";
    // Called only to arm the minimal handler; without it the error would go to error_handler,
    // which fails the test.
    CenterText(run, text);
    try {
      TestBit(run, "", 1);
      ADD_FAILURE() << "no error";
    } catch (const RunEnd& end) {
      // The minimal handler ends the run with exit code 0, whereas the handler above passed on the
      // error code 5.
      EXPECT_EQ(end.exit_code, 0);
    }
    EXPECT_EQ(fake.screen.RowText(1), "Error  5");
    EXPECT_EQ(fake.screen.At(1, 1).Attribute(), 0x1E);  // yellow on blue
    // The far corner has the colour too, so the whole screen was painted and not just the
    // message's row.
    EXPECT_EQ(fake.screen.At(25, 80).Attribute(), 0x1E);
    EXPECT_EQ(fake.screen.foreground(), 15);
    EXPECT_EQ(fake.screen.background(), 1);
    EXPECT_FALSE(run.IsOpen(3));
    EXPECT_TRUE(fake.speaker.tones.empty());
  }
}

// Whatever keeps a name from being opened, be it a missing file, a directory, an unmapped drive or
// a name of 300 characters, comes back as false and not as a raised error.
TEST(FileExists, IsTrueOnlyForAFileThatCanBeOpenedForReading) {
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  fake.WriteFile("DIR/File.TXT", "x");
  struct Case {
    std::string name;
    bool exists;
  } cases[] = {
      {"C:\\DIR\\FILE.TXT", true},
      {"c:/dir/file.txt", true},
      {"C:\\DIR\\MISSING.TXT", false},
      {"C:\\DIR", false},               // a directory
      {"Q:\\FILE.TXT", false},          // an unmapped drive
      {"C:\\DIR\\FILE.TXT\\X", false},  // a path through a file
      {"", false},
      {std::string(300, 'A'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(run, c.name), c.exists) << c.name;
  }
}

// False covers both a missing file and an unmapped drive. The handler is there to fail the test if
// either one is raised as an error instead.
TEST(DeleteIfExists, DeletesOrFailsAndNeverRaises) {
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  run.error_handler = [](zelmor::Run&, const DosError&) {
    ADD_FAILURE() << "the error handler ran";
  };

  fake.WriteFile("GONE.TXT", "x");
  EXPECT_TRUE(DeleteIfExists(run, "C:\\GONE.TXT"));
  EXPECT_FALSE(fake.Exists("GONE.TXT"));

  fake.WriteFile("GONE.TXT", "x");
  EXPECT_TRUE(DeleteIfExists(run, "C:\\GONE.TXT"));
  EXPECT_FALSE(fake.Exists("GONE.TXT"));

  EXPECT_FALSE(DeleteIfExists(run, "C:\\GONE.TXT"));
  EXPECT_FALSE(DeleteIfExists(run, "Q:\\GONE.TXT"));
}

// A delete the host refuses is a failure and leaves the file.
class RefusingDeletes : public HostFileSystem {
 public:
  // Maps C to the fake's own folder and overrides only Delete, so look-ups still find the real
  // file and the refusal comes from the delete itself.
  explicit RefusingDeletes(const std::string& drive_c)
      : HostFileSystem({{'C', drive_c}}, drive_c) {}
  DosError Delete(std::string_view) override { return DosError::Of(dos::kPathFileAccessError); }
};

TEST(DeleteIfExists, ARefusedDeleteFails) {
  FakePlatform fake;
  RefusingDeletes files(fake.DriveC());
  // Must be set before Get() supplies the platform to the run, so that the run deletes through the
  // refusing file system.
  fake.files = &files;
  zelmor::Run run(fake.Get());
  run.error_handler = [](zelmor::Run&, const DosError&) {
    ADD_FAILURE() << "the error handler ran";
  };
  fake.WriteFile("KEEP.TXT", "x");
  EXPECT_FALSE(DeleteIfExists(run, "C:\\KEEP.TXT"));
  EXPECT_TRUE(fake.Exists("KEEP.TXT"));
}

// A read-only file is not deleted, as on DOS, even where the host would let its folder's
// owner (or root) remove it.
TEST(DeleteIfExists, AReadOnlyFileIsLeftAndTheDeleteFails) {
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  run.error_handler = [](zelmor::Run&, const DosError&) {
    ADD_FAILURE() << "the error handler ran";
  };
  fake.WriteFile("KEEP.TXT", "x");
  std::error_code ec;
  std::filesystem::permissions(fake.Host("KEEP.TXT"),
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read,
                               ec);
  // If the write bits could not be taken away, the file would be an ordinary one and the checks
  // below would prove nothing, so the test stops here.
  ASSERT_FALSE(ec);
  EXPECT_FALSE(DeleteIfExists(run, "C:\\KEEP.TXT"));
  EXPECT_TRUE(fake.Exists("KEEP.TXT"));
}

}  // namespace
}  // namespace zelmor::testing

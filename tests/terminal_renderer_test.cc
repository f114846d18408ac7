// The terminal renderer (the frames it writes: every cell moved to, colours only where they
// change, throttled, the cursor left where the final screen leaves it) and the names of locales
// and terminals. Host-neutral: the host's terminal itself is tested in terminal_test.cc.
#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"
#include "screen/terminal.h"
#include "written_output.h"

namespace zelmor {
namespace {

using testing::Output;

TEST(TerminalRenderer, FirstFrameDrawsEveryCellWithoutLineEnds) {
  Screen screen;
  screen.SetColor(15, 1);
  screen.Locate(25, 1);
  screen.Print(std::string(80, 'Z'), false);
  testing::FakeClock clock;
  Output out;
  TerminalDisplay display(screen, clock, out.fd(), true, 25, 80);
  display.Refresh(true);
  std::string bytes = out.Take();
  EXPECT_EQ(bytes.substr(0, 11), "\x1b[0m\x1b[H\x1b[2J");
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[25;1H\x1b[0;97;44m" + std::string(80, 'Z')), std::string::npos);
  // Nothing changed: nothing is written.
  display.Refresh(true);
  EXPECT_EQ(out.Take(), "");
}

TEST(TerminalRenderer, OnlyChangedCellsAreDrawnWithTheirColours) {
  Screen screen;
  testing::FakeClock clock;
  Output out;
  TerminalDisplay display(screen, clock, out.fd(), true, 25, 80);
  display.Refresh(true);
  out.Take();
  struct Case {
    Cell cell;
    std::string bytes;
  } cases[] = {
      {{'X', 14, 1, false}, "\x1b[5;7H\x1b[0;93;44mX"},
      {{'A', 0, 7, true}, "\x1b[5;7H\x1b[0;30;47;5mA"},
      {{0xC4, 8, 12, false}, "\x1b[5;7H\x1b[0;90;101m\xE2\x94\x80"},
      {{0x01, 3, 6, false}, "\x1b[5;7H\x1b[0;36;43m\xE2\x98\xBA"},
      {{0x7F, 13, 15, false}, "\x1b[5;7H\x1b[0;95;107m\xE2\x8C\x82"},
  };
  for (const Case& c : cases) {
    screen.Put(5, 7, c.cell);
    display.Refresh(true);
    EXPECT_EQ(out.Take(), c.bytes);
  }
  // Neighbouring cells go out in one run, without a move between them.
  screen.Put(9, 79, Cell{'a', 7, 0, false});
  screen.Put(9, 80, Cell{'b', 7, 0, false});
  screen.Put(10, 1, Cell{'c', 7, 0, false});
  display.Refresh(true);
  EXPECT_EQ(out.Take(), "\x1b[9;79H\x1b[0;37;40mab\x1b[10;1Hc");
}

TEST(TerminalRenderer, FramesAreThrottledUnlessForced) {
  Screen screen;
  testing::FakeClock clock;
  Output out;
  TerminalDisplay display(screen, clock, out.fd(), true, 25, 80);
  display.Refresh(false);  // the first frame is never held back
  EXPECT_NE(out.Take(), "");
  screen.Put(1, 1, Cell{'1', 7, 0, false});
  clock.Set(TerminalDisplay::kFrameMicros - 1);
  display.Refresh(false);
  EXPECT_EQ(out.Take(), "");
  clock.Set(TerminalDisplay::kFrameMicros);
  display.Refresh(false);
  EXPECT_EQ(out.Take(), "\x1b[1;1H\x1b[0;37;40m1");
  screen.Put(1, 1, Cell{'2', 7, 0, false});
  display.Refresh(false);
  EXPECT_EQ(out.Take(), "");
  display.Refresh(true);
  EXPECT_EQ(out.Take(), "\x1b[1;1H\x1b[0;37;40m2");
}

TEST(TerminalRenderer, WithoutUtf8BytesGoOutRawAndControlBytesCannotSteerTheTerminal) {
  Screen screen;
  testing::FakeClock clock;
  Output out;
  TerminalDisplay display(screen, clock, out.fd(), false, 25, 80);
  display.Refresh(true);
  out.Take();
  screen.Locate(2, 1);
  screen.Print(std::string_view("\xC4\xB3\x1b[2J\x07\x00", 8), false);
  display.Refresh(true);
  EXPECT_EQ(out.Take(), "\x1b[2;1H\x1b[0;37;40m\xC4\xB3?[2J? ");
  // On an 8-bit terminal 0x80 to 0x9F are controls as well: 0x9B is a command's start (CSI),
  // 0x9D a title's (OSC), 0x90 a device string's; a name holding them must not reach it raw.
  screen.Locate(3, 1);
  screen.Print(
      "\x7F\x80\x9B"
      "2J\x9D"
      "0;x\x07\x90\x9F\xA0\xFF",
      false);
  display.Refresh(true);
  EXPECT_EQ(out.Take(), "\x1b[3;1H\x1b[0;37;40m???2J?0;x???\xA0\xFF");
}

// A line on standard error can hold a board's bytes: a path from its files, a link's target.
TEST(TerminalSafeLine, ControlBytesOfALineShowAsQuestionMarks) {
  const struct {
    std::string line;
    bool utf8;
    std::string shown;
  } cases[] = {
      {"refused: C:\\PCB\\USERS -> /srv/other", true, "refused: C:\\PCB\\USERS -> /srv/other"},
      {"a\x1b]0;title\x07"
       "b\x1b[2J",
       true, "a?]0;title?b?[2J"},
      {"tab\tdel\x7F", false, "tab?del?"},
      // The C1 controls: their UTF-8 forms on a UTF-8 terminal, the bytes elsewhere.
      {"csi\xC2\x9B"
       "2J caf\xC3\xA9 \xE2\x94\x90",
       true, "csi?2J caf\xC3\xA9 \xE2\x94\x90"},
      {"csi\x9B"
       "2J osc\x9D"
       "0 caf\xE9",
       false, "csi?2J osc?0 caf\xE9"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalSafeLine(c.line, c.utf8), c.shown) << c.shown;
}

TEST(TerminalRenderer, ASmallTerminalGetsOnlyTheCellsItHas) {
  Screen screen;
  screen.Locate(1, 1);
  screen.Print(std::string(80, 'x'), false);
  screen.Locate(25, 1);
  screen.Print("bottom", false);
  testing::FakeClock clock;
  Output out;
  TerminalDisplay display(screen, clock, out.fd(), true, 20, 40);
  display.Refresh(true);
  std::string bytes = out.Take();
  EXPECT_NE(bytes.find(std::string(40, 'x')), std::string::npos);
  EXPECT_EQ(bytes.find(std::string(41, 'x')), std::string::npos);
  EXPECT_EQ(bytes.find("bottom"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[21;"), std::string::npos);
  EXPECT_EQ(bytes.find(";41H"), std::string::npos);
}

// The cursor stays where the final screen leaves it: below the lines of a stop or a complete
// pass, on row 23 after an ErrorBox or a give-up, whatever lies below or around it; a cursor
// past the end of the last row scrolls the terminal by one line.
TEST(TerminalRenderer, FinishLeavesTheCursorWhereTheFinalScreenLeavesIt) {
  struct Case {
    const char* what;
    void (*draw)(Screen& screen);
    int rows;  // the terminal's
    std::string tail;
  } cases[] = {
      {"two printed lines",
       [](Screen& s) {
         s.Print("Zelmor 1.0", true);
         s.Print("       Pass complete.", true);
       },
       25, "\x1b[0m\x1b[3;1H"},
      {"an ErrorBox over the progress pane, whose bottom line is row 23",
       [](Screen& s) {
         for (int r = 3; r <= 23; ++r) s.Put(r, 11, Cell{0xB3, 4, 7, false});
         for (int r = 10; r <= 17; ++r) s.Put(r, 10, Cell{0xB3, 4, 7, false});
         s.SetColor(15, 0);
         s.Locate(23, 1);
       },
       25, "\x1b[0m\x1b[23;1H"},
      {"an ErrorBox on a cleared screen",
       [](Screen& s) {
         for (int r = 10; r <= 17; ++r) s.Put(r, 10, Cell{0xB3, 4, 7, false});
         s.Locate(23, 1);
       },
       25, "\x1b[0m\x1b[23;1H"},
      {"a cursor behind text on its row",
       [](Screen& s) {
         s.Locate(2, 1);
         s.Print("text", false);
       },
       25, "\x1b[0m\x1b[2;5H"},
      {"row 25 filled to its last column",
       [](Screen& s) {
         s.Locate(25, 1);
         s.Print(std::string(80, ' '), false);
       },
       25, "\x1b[0m\x1b[25;1H\r\n"},
      {"row 24 filled to its last column",
       [](Screen& s) {
         s.Locate(24, 1);
         s.Print(std::string(80, ' '), false);
       },
       25, "\x1b[0m\x1b[25;1H"},
      {"row 23 on a terminal of 20 rows", [](Screen& s) { s.Locate(23, 1); }, 20,
       "\x1b[0m\x1b[20;1H\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen;
    c.draw(screen);
    testing::FakeClock clock;
    Output out;
    TerminalDisplay display(screen, clock, out.fd(), true, c.rows, 80);
    display.Refresh(true);
    out.Take();
    screen.Put(1, 80, Cell{'!', 7, 0, false});
    display.Finish();
    EXPECT_EQ(out.Take(), "\x1b[1;80H\x1b[0;37;40m!" + c.tail);
    display.Refresh(true);
    display.Finish();
    EXPECT_EQ(out.Take(), "");
  }
}

TEST(TerminalRenderer, SuspendShowsTheLatestFrameAndResumeDrawsEverythingAgain) {
  Screen screen;
  testing::FakeClock clock;
  Output out;
  TerminalDisplay display(screen, clock, out.fd(), true, 25, 80);
  display.Refresh(true);
  out.Take();
  screen.Locate(4, 1);
  screen.Print("Posting", false);
  clock.Set(1);  // inside the frame time: a plain refresh would wait
  display.Suspend();
  // The other program writes where the screen's cursor stands.
  EXPECT_EQ(out.Take(), "\x1b[4;1H\x1b[0;37;40mPosting\x1b[0m\x1b[4;8H");
  display.Resume();
  std::string redraw = out.Take();
  EXPECT_EQ(redraw.substr(0, 11), "\x1b[0m\x1b[H\x1b[2J");
  EXPECT_NE(redraw.find("Posting"), std::string::npos);
  EXPECT_GE(redraw.size(), 2000u);
}

TEST(TerminalNames, Utf8LocaleAndXtermMouse) {
  EXPECT_TRUE(LocaleIsUtf8(nullptr, nullptr, "en_US.UTF-8"));
  EXPECT_TRUE(LocaleIsUtf8("", "C.utf8", "C"));
  EXPECT_FALSE(LocaleIsUtf8("C", nullptr, "en_US.UTF-8"));  // LC_ALL decides
  EXPECT_FALSE(LocaleIsUtf8(nullptr, nullptr, nullptr));
  EXPECT_FALSE(LocaleIsUtf8(nullptr, nullptr, "de_DE.ISO-8859-1"));
  for (const char* yes : {"xterm", "xterm-256color", "screen", "tmux-256color", "rxvt-unicode",
                          "st", "st-256color", "alacritty", "kitty"})
    EXPECT_TRUE(TerminalHasXtermMouse(yes)) << yes;
  for (const char* no : {"linux", "dumb", "vt100", "", "sterm"})
    EXPECT_FALSE(TerminalHasXtermMouse(no)) << no;
  EXPECT_FALSE(TerminalHasXtermMouse(nullptr));
}

}  // namespace
}  // namespace zelmor

#include "screen/toolkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "text/cp437.h"

namespace zelmor {
namespace {

using Rows = std::vector<std::string>;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Row r of the screen from column `from` to `to`, as UTF-8 glyphs.
std::string Glyphs(const Screen& screen, int row, int from, int to) {
  return Cp437TextToUtf8(screen.RowBytes(row).substr(from - 1, to - from + 1));
}
std::string Attrs(const Screen& screen, int row, int from, int to) {
  return screen.RowAttributes(row).substr(2 * (from - 1), 2 * (to - from + 1));
}
Rows GlyphRows(const Screen& screen, int top, int bottom, int from, int to) {
  Rows rows;
  for (int r = top; r <= bottom; ++r) rows.push_back(Glyphs(screen, r, from, to));
  return rows;
}
Rows AttrRows(const Screen& screen, int top, int bottom, int from, int to) {
  Rows rows;
  for (int r = top; r <= bottom; ++r) rows.push_back(Attrs(screen, r, from, to));
  return rows;
}

// A background that shows what the toolkit covers and keeps: row r is filled with the letter
// 'a' + r - 1, green on blue (attribute 12).
Screen Background() {
  Screen screen;
  screen.SetColor(2, 1);
  screen.Clear();
  for (int r = 1; r <= 25; ++r) {
    screen.Locate(r, 1);
    screen.Print(std::string(80, static_cast<char>('a' + r - 1)), false);
  }
  return screen;
}

void ExpectSameScreen(const Screen& actual, const Screen& expected) {
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(actual.RowBytes(r), expected.RowBytes(r)) << "row " << r;
    EXPECT_EQ(actual.RowAttributes(r), expected.RowAttributes(r)) << "row " << r;
    for (int c = 1; c <= 80; ++c)
      EXPECT_EQ(actual.At(r, c).blink, expected.At(r, c).blink) << r << "," << c;
  }
}

class ToolkitTest : public ::testing::Test {
 protected:
  // Interior rows 4 to 6 and columns 3 to 10: the frame on rows 3 and 7, columns 2 and 11.
  void OpenSmall(int handle = 1, std::string_view title = "Ab") {
    toolkit.OpenPane(handle, {4, 3, 6, 10}, kRedFramePane, title);
  }
  // Interior rows 11 to 15 and columns 21 to 28 (8 wide, 5 high), frame 1 on 7, text 0 on 7.
  void OpenTall(int handle = 2) { toolkit.OpenPane(handle, {11, 21, 15, 28}, kBlueFramePane, ""); }

  testing::FakeClock clock;
  testing::FakeMouse mouse{clock};
  Screen screen = Background();
  Toolkit toolkit{screen, mouse};
};

TEST_F(ToolkitTest, OpenPaneDrawsFrameTitleInteriorAndShadow) {
  OpenSmall();
  EXPECT_EQ(toolkit.current_pane(), 1);
  EXPECT_EQ(GlyphRows(screen, 2, 9, 1, 14), (Rows{
                                                "bbbbbbbbbbbbbb",
                                                "c┌── Ab ──┐ccc",
                                                "d│        │ddd",
                                                "e│        │eee",
                                                "f│        │fff",
                                                "g└────────┘ggg",
                                                "hhhhhhhhhhhhhh",
                                                "iiiiiiiiiiiiii",
                                            }));
  // Frame 4 on 7, interior blanks in the frame colours, the title 15 on the frame's 7, the
  // shadow 08 (characters kept) from the top interior row down to the bottom frame row, and
  // along the row below the frame from the second interior column.
  EXPECT_EQ(AttrRows(screen, 2, 9, 1, 14), (Rows{
                                               Repeat("12", 14),
                                               "127474747F7F7F7F747474121212",
                                               "1274" + Repeat("74", 8) + "74080812",
                                               "1274" + Repeat("74", 8) + "74080812",
                                               "1274" + Repeat("74", 8) + "74080812",
                                               "1274" + Repeat("74", 8) + "74080812",
                                               "121212" + Repeat("08", 10) + "12",
                                               Repeat("12", 14),
                                           }));
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(Glyphs(screen, r, 15, 80), std::string(66, static_cast<char>('a' + r - 1)));
    EXPECT_EQ(Attrs(screen, r, 15, 80), Repeat("12", 66));
  }
}

TEST_F(ToolkitTest, TitleIsCutAt15CharactersWithoutTrailingBlanksAndCentred) {
  struct Case {
    std::string title;
    std::string top_frame;  // columns 2 to 21 of a pane 18 wide
  } cases[] = {
      {"", "┌──────────────────┐"},
      {"   ", "┌──────────────────┐"},
      {" Error !  ", "┌────  Error ! ────┐"},
      {"X", "┌─────── X ────────┐"},
      {"123456789012345678", "┌ 123456789012345 ─┐"},
      {"12345678901234  9", "┌─ 12345678901234 ─┐"},
  };
  for (const Case& c : cases) {
    toolkit.OpenPane(2, {4, 3, 6, 20}, kRedFramePane, c.title);
    EXPECT_EQ(Glyphs(screen, 3, 2, 21), c.top_frame) << "title '" << c.title << "'";
  }
}

TEST(ToolkitRequests, OutsideTheAllowedRectangleAreIgnored) {
  struct Case {
    int top, left, bottom, right;
    bool accepted;
  } cases[] = {
      {3, 2, 24, 79, true},   // the largest pane
      {24, 79, 3, 2, true},   // the same, reversed
      {2, 2, 24, 79, false},  // top frame on row 1
      {3, 1, 24, 79, false},  // left frame in column 0
      {3, 2, 25, 79, false},  // bottom frame below row 25
      {3, 2, 24, 80, false},  // right frame past column 80
      {25, 2, 3, 79, false},  // reversed, and still too low
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + "," + std::to_string(c.left) + "," +
                 std::to_string(c.bottom) + "," + std::to_string(c.right));
    testing::FakeClock clock;
    testing::FakeMouse mouse{clock};
    Screen screen = Background();
    Toolkit toolkit(screen, mouse);
    toolkit.OpenPane(4, {c.top, c.left, c.bottom, c.right}, kBlueFramePane, "");
    EXPECT_EQ(toolkit.current_pane(), c.accepted ? 4 : 0);
    if (c.accepted) {
      EXPECT_EQ(Glyphs(screen, 2, 1, 80), "┌" + Repeat("─", 78) + "┐");
      EXPECT_EQ(Glyphs(screen, 25, 1, 80), "└" + Repeat("─", 78) + "┘");
      // A pane that reaches the right and bottom edges has no shadow left on the screen.
      EXPECT_EQ(Attrs(screen, 25, 1, 80), Repeat("71", 80));
      EXPECT_EQ(Glyphs(screen, 1, 1, 80), std::string(80, 'a'));
    } else {
      ExpectSameScreen(screen, Background());
    }
  }
}

TEST_F(ToolkitTest, ReversedRectangleIsSwappedIntoOrder) {
  toolkit.OpenPane(1, {6, 10, 4, 3}, kRedFramePane, "Ab");
  Screen expected = Background();
  Toolkit other(expected, mouse);
  other.OpenPane(1, {4, 3, 6, 10}, kRedFramePane, "Ab");
  ExpectSameScreen(screen, expected);
}

TEST_F(ToolkitTest, ShadowIsClippedAtTheRightEdge) {
  // Frame in column 79: one shadow column (80) is left.
  toolkit.OpenPane(1, {4, 70, 5, 78}, kRedFramePane, "");
  EXPECT_EQ(AttrRows(screen, 3, 7, 68, 80), (Rows{
                                                "12" + Repeat("74", 11) + "12",
                                                "12" + Repeat("74", 11) + "08",
                                                "12" + Repeat("74", 11) + "08",
                                                "12" + Repeat("74", 11) + "08",
                                                "121212" + Repeat("08", 10),
                                            }));
  EXPECT_EQ(Glyphs(screen, 7, 68, 80), "ggggggggggggg");
  // Frame in column 80: only the row below the frame is left.
  Screen edge = Background();
  Toolkit at_edge(edge, mouse);
  at_edge.OpenPane(1, {4, 71, 5, 79}, kRedFramePane, "");
  EXPECT_EQ(Attrs(edge, 4, 69, 80), "12" + Repeat("74", 11));
  EXPECT_EQ(Attrs(edge, 7, 69, 80), "121212" + Repeat("08", 9));
}

TEST_F(ToolkitTest, ShadowIsClippedAtTheBottomEdge) {
  // Frame on row 24: the shadow row is row 25.
  toolkit.OpenPane(1, {22, 3, 23, 10}, kRedFramePane, "");
  EXPECT_EQ(Attrs(screen, 24, 1, 14), "1274" + Repeat("74", 8) + "74080812");
  EXPECT_EQ(Attrs(screen, 25, 1, 14), "121212" + Repeat("08", 10) + "12");
  // Frame on row 25: no shadow row at all; the columns reach row 25.
  Screen edge = Background();
  Toolkit at_edge(edge, mouse);
  at_edge.OpenPane(1, {23, 3, 24, 10}, kRedFramePane, "");
  EXPECT_EQ(Attrs(edge, 25, 1, 14), "1274" + Repeat("74", 8) + "74080812");
  EXPECT_EQ(Glyphs(edge, 25, 1, 14), "y└────────┘yyy");
}

TEST_F(ToolkitTest, ShadowMovesToTheTopPaneAndBackWhenItCloses) {
  OpenSmall(1);
  Screen one_pane = screen;
  OpenTall(2);
  // Pane 1 has lost its shadow: its cells have their own colours again.
  EXPECT_EQ(Attrs(screen, 4, 12, 14), "121212");
  EXPECT_EQ(Attrs(screen, 8, 1, 14), Repeat("12", 14));
  // Pane 2 casts it.
  EXPECT_EQ(Attrs(screen, 12, 29, 32), "71080812");
  EXPECT_EQ(Attrs(screen, 17, 21, 32), "12" + Repeat("08", 10) + "12");
  EXPECT_EQ(toolkit.current_pane(), 2);

  toolkit.ClosePane(2);
  EXPECT_EQ(toolkit.current_pane(), 1);
  ExpectSameScreen(screen, one_pane);  // the shadow is back with pane 1 on top again
  toolkit.ClosePane(1);
  EXPECT_EQ(toolkit.current_pane(), 0);
  ExpectSameScreen(screen, Background());
}

TEST_F(ToolkitTest, ClosePaneRestoresOverlappingPanesCellForCell) {
  // The retry window over the progress pane, with a title and written text in both.
  toolkit.OpenPane(3, {4, 12, 22, 68}, kBlueFramePane, "");
  toolkit.SetPaneCursor(0, 1);
  toolkit.SetPaneColors(15, 4);
  toolkit.WritePaneText(TextMode::kCentred, "Progress ");
  toolkit.SetPaneCursor(18, 50);
  toolkit.SetPaneColors(16 + 14, 4);  // blinking
  toolkit.WritePaneText(TextMode::kClipped, "blinking text");
  Screen progress = screen;
  toolkit.OpenPane(7, {14, 12, 19, 68}, kRedFramePane, " Error !");
  toolkit.SetPaneCursor(1, 2);
  toolkit.WritePaneText(TextMode::kClipped, "  Permission denied opening file :");
  toolkit.DrawPaneDivider(3);
  EXPECT_EQ(Attrs(screen, 21, 69, 72), "08080812");  // the retry window's shadow
  toolkit.ClosePane(7);
  ExpectSameScreen(screen, progress);
  toolkit.ClosePane(3);
  ExpectSameScreen(screen, Background());
}

TEST_F(ToolkitTest, OpeningAnOpenHandleClosesThatPaneFirst) {
  OpenSmall(1);
  toolkit.OpenPane(1, {11, 21, 15, 28}, kBlueFramePane, "");
  Screen expected = Background();
  Toolkit other(expected, mouse);
  other.OpenPane(1, {11, 21, 15, 28}, kBlueFramePane, "");
  ExpectSameScreen(screen, expected);
  toolkit.ClosePane(1);
  EXPECT_EQ(toolkit.current_pane(), 0);
  ExpectSameScreen(screen, Background());
}

TEST_F(ToolkitTest, ResetPaneTablesForgetsPanesWithoutTouchingTheScreen) {
  OpenSmall(1);
  Screen drawn = screen;
  toolkit.ResetPaneTables();
  EXPECT_EQ(toolkit.current_pane(), 0);
  ExpectSameScreen(screen, drawn);
  toolkit.ClosePane(1);  // forgotten: nothing to restore
  ExpectSameScreen(screen, drawn);
  toolkit.WritePaneText(TextMode::kClipped, "no pane");
  ExpectSameScreen(screen, drawn);
}

TEST_F(ToolkitTest, ClippedTextStopsAtTheRightEdgeAndTheCursorMovesBehindIt) {
  OpenTall();
  toolkit.SetPaneCursor(1, 1);
  toolkit.SetPaneColors(14, 1);
  toolkit.WritePaneText(TextMode::kClipped, "ab");
  toolkit.WritePaneText(TextMode::kClipped, "cd");
  toolkit.SetPaneCursor(2, 4);
  toolkit.WritePaneText(TextMode::kClipped, "Hello world");
  toolkit.WritePaneText(TextMode::kClipped, "X");  // the cursor is past the edge: nothing more fits
  EXPECT_EQ(GlyphRows(screen, 10, 13, 19, 29), (Rows{
                                                   "j┌────────┐",
                                                   "k│abcd    │",
                                                   "l│   Hello│",
                                                   "m│        │",
                                               }));
  EXPECT_EQ(Attrs(screen, 11, 21, 25), "1E1E1E1E71");
}

TEST_F(ToolkitTest, WrappedTextBreaksAtBlanksUnderItsStartColumn) {
  OpenTall();
  toolkit.SetPaneCursor(1, 3);
  toolkit.WritePaneText(TextMode::kWrapped, "one two three");
  toolkit.WritePaneText(TextMode::kClipped,
                        "X");  // shows where the cursor went: one row down, same column
  toolkit.SetPaneCursor(1, 7);
  toolkit.WritePaneText(TextMode::kWrapped, "ab cd");
  EXPECT_EQ(GlyphRows(screen, 11, 15, 21, 28), (Rows{
                                                   "  one ab",
                                                   "  two cd",
                                                   "  three ",
                                                   "  X     ",
                                                   "        ",
                                               }));
  OpenTall();                                               // the same pane again, empty
  toolkit.WritePaneText(TextMode::kWrapped, "abcdefghij");  // a word longer than the row is cut
  EXPECT_EQ(GlyphRows(screen, 11, 13, 21, 28), (Rows{"abcdefgh", "ij      ", "        "}));
}

TEST_F(ToolkitTest, WrappedValuesKeepTheirPaddingWhenTheyFit) {
  OpenTall();
  toolkit.SetPaneCursor(2, 2);
  toolkit.WritePaneText(TextMode::kWrapped, "123456");
  toolkit.SetPaneCursor(2, 2);
  toolkit.WritePaneText(TextMode::kWrapped, "  7   ");  // overwrites the old value entirely
  EXPECT_EQ(Glyphs(screen, 12, 21, 28), "   7    ");
}

TEST_F(ToolkitTest, CentredTextAndItsCursorMove) {
  OpenTall();
  toolkit.SetPaneCursor(1, 5);
  toolkit.WritePaneText(TextMode::kCentred, "ab");
  toolkit.WritePaneText(TextMode::kCentred, "abc");       // the odd blank goes to the right
  toolkit.WritePaneText(TextMode::kCentred, "12345678");  // as wide as the pane: not written
  toolkit.WritePaneText(TextMode::kCentred, "1234567");
  toolkit.WritePaneText(TextMode::kClipped, "X");  // column 1 of the next row
  EXPECT_EQ(GlyphRows(screen, 11, 15, 21, 28), (Rows{
                                                   "   ab   ",
                                                   "  abc   ",
                                                   "        ",
                                                   "1234567 ",
                                                   "X       ",
                                               }));
}

TEST_F(ToolkitTest, TextBelowTheLastRowScrollsTheInterior) {
  OpenTall();
  toolkit.SetPaneColors(15, 4);
  for (const char* line : {"1", "2", "3", "4", "5", "6"})
    toolkit.WritePaneText(TextMode::kCentred, line);
  toolkit.WritePaneText(TextMode::kWrapped, "seven");
  EXPECT_EQ(GlyphRows(screen, 10, 16, 19, 29), (Rows{
                                                   "j┌────────┐",
                                                   "k│   3    │",
                                                   "l│   4    │",
                                                   "m│   5    │",
                                                   "n│   6    │",
                                                   "o│seven   │",
                                                   "p└────────┘",
                                               }));
  EXPECT_EQ(Attrs(screen, 14, 21, 28), Repeat("71", 3) + "4F" + Repeat("71", 4));
  // A wrapped text goes on scrolling, line by line; the new rows are blank in the frame colours.
  toolkit.SetPaneCursor(5, 1);
  toolkit.WritePaneText(TextMode::kWrapped, "aaaa bbbb cccc");
  EXPECT_EQ(GlyphRows(screen, 11, 15, 21, 28),
            (Rows{"   5    ", "   6    ", "aaaan   ", "bbbb    ", "cccc    "}));
  toolkit.WritePaneText(TextMode::kClipped, "d");
  EXPECT_EQ(Glyphs(screen, 15, 21, 28), "d       ");
  EXPECT_EQ(Attrs(screen, 15, 22, 28), Repeat("71", 7));
}

TEST_F(ToolkitTest, ALastTextOnTheLastRowLeavesTheBoxAsWritten) {
  // The empty-configuration box: its last text sits on the last interior row.
  toolkit.OpenPane(1, {9, 10, 16, 70}, kRedFramePane, "");
  toolkit.SetPaneCursor(2, 1);
  toolkit.WritePaneText(TextMode::kCentred, "second");
  toolkit.DrawPaneDivider(7);
  toolkit.SetPaneCursor(8, 13);
  toolkit.WritePaneText(TextMode::kCentred, "last");
  EXPECT_EQ(screen.RowText(10).substr(8),
            "\xB3" + std::string(27, ' ') + "second" + std::string(28, ' ') + "\xB3jjjjjjjjj");
  EXPECT_EQ(screen.RowBytes(15).substr(8, 63), "\xC3" + std::string(61, '\xC4') + "\xB4");
  EXPECT_EQ(screen.RowBytes(16).substr(8, 63),
            "\xB3" + std::string(28, ' ') + "last" + std::string(29, ' ') + "\xB3");
}

TEST_F(ToolkitTest, TextOnTheFrameRowsNeverScrollsTheInterior) {
  OpenTall();
  toolkit.SetPaneCursor(2, 1);
  toolkit.WritePaneText(TextMode::kClipped, "inside");
  toolkit.SetPaneCursor(0, 1);
  toolkit.SetPaneColors(15, 4);
  toolkit.WritePaneText(TextMode::kCentred, " Top ");
  toolkit.SetPaneCursor(6, 1);
  toolkit.SetPaneColors(15, 1);
  toolkit.WritePaneText(TextMode::kCentred, "Credit");
  toolkit.WritePaneText(TextMode::kCentred, "Again");  // still on the bottom frame line
  toolkit.SetPaneCursor(6, 2);
  toolkit.WritePaneText(TextMode::kWrapped,
                        "aa bb cc dd");  // wraps, but nothing goes below the frame
  EXPECT_EQ(GlyphRows(screen, 10, 17, 19, 29), (Rows{
                                                   "j┌─ Top ──┐",
                                                   "k│        │",
                                                   "l│inside  │",
                                                   "m│        │",
                                                   "n│        │",
                                                   "o│        │",
                                                   "p└─aa bbt─┘",
                                                   "qqqqqqqqqqq",
                                               }));
  EXPECT_EQ(Attrs(screen, 10, 21, 28), "714F4F4F4F4F7171");
}

TEST_F(ToolkitTest, DividerJoinsTheFrameWithTeesInTheFrameColours) {
  OpenTall();
  toolkit.SetPaneColors(15, 4);
  toolkit.DrawPaneDivider(2);
  toolkit.SetPaneCursor(2, 3);
  toolkit.WritePaneText(TextMode::kWrapped, " Hi ");
  EXPECT_EQ(Glyphs(screen, 12, 19, 31), "l├── Hi ──┤ll");
  EXPECT_EQ(Attrs(screen, 12, 20, 29), "7171714F4F4F4F717171");
  toolkit.DrawPaneDivider(9);  // not a row of the pane
  EXPECT_EQ(Glyphs(screen, 19, 20, 29), "ssssssssss");
}

TEST_F(ToolkitTest, TheMouseCursorCounterIsTheSameAfterDrawing) {
  mouse.present = true;
  mouse.Reset();
  mouse.Show();
  ASSERT_TRUE(mouse.CursorVisible());
  OpenSmall();
  toolkit.WritePaneText(TextMode::kCentred, "x");
  toolkit.DrawPaneDivider(1);
  toolkit.ClosePane(1);
  EXPECT_TRUE(mouse.CursorVisible());
  toolkit.ResetMenuTables();
  EXPECT_FALSE(mouse.CursorVisible());
  EXPECT_EQ(mouse.cursor_counter(), -1);
}

TEST_F(ToolkitTest, ReadMouseCellWithAndWithoutADriver) {
  int row = 0, column = 0;
  bool left = true, right = true;
  mouse.initial = MouseState{7, 33, true, true};
  toolkit.ReadMouseCell(&row, &column, &left, &right);
  EXPECT_FALSE(left);
  EXPECT_FALSE(right);
  mouse.present = true;
  mouse.initial = MouseState{7, 33, false, true};
  toolkit.ReadMouseCell(&row, &column, &left, &right);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(column, 33);
  EXPECT_FALSE(left);
  EXPECT_TRUE(right);
}

}  // namespace
}  // namespace zelmor

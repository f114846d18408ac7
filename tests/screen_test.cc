/*
 * Pins down how the text screen of 25 rows by 80 columns behaves: where printing leaves the
 * cursor, when text wraps or scrolls, which colours new cells get, and what the dumps show. Rows
 * and columns count from 1. SetColor and Locate set state that the later Print and Clear calls
 * use, so the order of calls in a test matters. Most delicate is the last column, where the move
 * to the next row waits until more text or a line end needs it.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace zelmor {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Screen, StartsBlankLightGreyOnBlackWithTheCursorHome) {
  Screen screen;
  EXPECT_EQ(screen.TextDump(), "");
  // Two hex digits per cell, background first: 07 is colour 7 on 0.
  EXPECT_EQ(screen.RowAttributes(1), Repeat("07", 80));
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(Screen, ClearFillsWithBlanksInTheCurrentColoursAndHomesTheCursor) {
  Screen screen;
  screen.Locate(10, 20);
  screen.Print("junk", false);
  screen.SetColor(14, 1);
  screen.Clear();
  EXPECT_EQ(screen.TextDump(), "");
  // Foreground 14 on background 1 reads 1E, and each of the 25 rows ends with a newline.
  EXPECT_EQ(screen.AttributeDump(), Repeat(Repeat("1E", 80) + "\n", 25));
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(Screen, ForegroundsFrom16BlinkInTheSameColour) {
  Screen screen;
  screen.SetColor(16 + 12, 3);
  screen.Print("x", false);
  EXPECT_EQ(screen.At(1, 1), (Cell{'x', 12, 3, true}));
  // The screen gives back 28 as it was set, while the cell holds 28 - 16 = 12 and the blink flag.
  EXPECT_EQ(screen.foreground(), 28);
  screen.SetColor(12, 3);
  screen.Print("y", false);
  EXPECT_EQ(screen.At(1, 2), (Cell{'y', 12, 3, false}));
  // Blinking does not show in the digits: both cells read 3C, and the third is still the untouched
  // 07.
  EXPECT_EQ(screen.RowAttributes(1).substr(0, 6), "3C3C07");
}

TEST(Screen, PrintWithLineEndGoesToColumnOneOfTheNextRow) {
  Screen screen;
  screen.Locate(5, 10);
  screen.Print("Initalizing...", true);
  EXPECT_EQ(screen.RowText(5), std::string(9, ' ') + "Initalizing...");
  EXPECT_EQ(screen.cursor_row(), 6);
  EXPECT_EQ(screen.cursor_column(), 1);
  screen.Print("abc", false);
  EXPECT_EQ(screen.cursor_column(), 4);
  screen.Print("def", false);
  EXPECT_EQ(screen.RowText(6), "abcdef");
}

TEST(Screen, TextReachingColumn80WrapsToTheNextRow) {
  Screen screen;
  screen.Locate(3, 75);
  screen.Print("0123456789", false);
  // Columns 75 to 80 take six characters; the other four go to row 4 and leave the cursor in
  // column 5.
  EXPECT_EQ(screen.RowText(3), std::string(74, ' ') + "012345");
  EXPECT_EQ(screen.RowText(4), "6789");
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 5);
}

TEST(Screen, EightyColumnsWithALineEndMoveDownOnlyOnce) {
  Screen screen;
  screen.Locate(3, 1);
  screen.Print(std::string(80, 'a'), true);
  // The full row and the line end share one move down; two moves would leave row 4 empty and the
  // cursor on row 5.
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 1);
  screen.Print("b", false);
  EXPECT_EQ(screen.RowText(4), "b");
}

TEST(Screen, FillingRow25WithoutALineEndDoesNotScroll) {
  Screen screen;
  screen.Locate(1, 1);
  screen.Print("top", false);
  screen.SetColor(15, 1);
  screen.Locate(25, 1);
  screen.Print(std::string(80, 'z'), false);
  EXPECT_EQ(screen.RowText(1), "top");
  EXPECT_EQ(screen.RowText(25), std::string(80, 'z'));
  EXPECT_EQ(screen.RowAttributes(25), Repeat("1F", 80));
  EXPECT_EQ(screen.cursor_row(), 25);
  // The cursor waits in column 80. Wrapping at once would scroll "top" off the screen.
  EXPECT_EQ(screen.cursor_column(), 80);
  // The countdown prints over the same row again without moving anything.
  screen.Locate(25, 1);
  screen.Print(" 1 ", false);
  EXPECT_EQ(screen.RowText(1), "top");
  EXPECT_EQ(screen.RowText(25).substr(0, 4), " 1 z");
}

TEST(Screen, PastRow25TheScreenScrollsUpWithABlankRowInTheCurrentColours) {
  Screen screen;
  for (int r = 1; r <= 25; ++r) {
    screen.Locate(r, 1);
    screen.Print("row " + std::to_string(r), false);
  }
  screen.SetColor(0, 4);
  screen.Locate(25, 1);
  screen.Print("row 25 again", true);
  EXPECT_EQ(screen.RowText(1), "row 2");
  EXPECT_EQ(screen.RowText(24), "row 25 again");
  EXPECT_EQ(screen.RowText(25), "");
  // The row that comes in is 0 on 4, so it reads 40, whatever colours the rows above have.
  EXPECT_EQ(screen.RowAttributes(25), Repeat("40", 80));
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_column(), 1);

  // A full row 25 followed by one more character scrolls too: that is a wrap.
  screen.Locate(25, 1);
  // The 81st character forces the wrap. This is the second scroll, so row 1 goes from "row 2" to
  // "row 3".
  screen.Print(std::string(80, 'w') + "!", false);
  EXPECT_EQ(screen.RowText(24), std::string(80, 'w'));
  EXPECT_EQ(screen.RowText(25), "!");
  EXPECT_EQ(screen.RowText(1), "row 3");
}

TEST(Screen, LocateKeepsTheCursorOnTheScreen) {
  Screen screen;
  screen.Locate(0, 0);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  screen.Locate(30, 99);
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_column(), 80);
}

TEST(Screen, DumpsKeepInnerEmptyRowsAndDropTrailingBlanksAndRows) {
  Screen screen;
  screen.Locate(2, 3);
  screen.Print("two  ", false);
  screen.Locate(4, 1);
  screen.Print("\xDA\xC4\xBF", false);
  EXPECT_EQ(screen.TextDump(), "\n  two\n\n\xDA\xC4\xBF\n");
  // RowBytes keeps the full width: 5 characters and 75 blanks make 80.
  EXPECT_EQ(screen.RowBytes(2), "  two" + std::string(75, ' '));
  EXPECT_EQ(screen.RowText(3), "");
}

TEST(Screen, VersionGrowsWithEveryChange) {
  Screen screen;
  uint64_t v = screen.version();
  screen.Print("a", false);
  // Only growth is tested, so the size of the step is free to change.
  EXPECT_GT(screen.version(), v);
  v = screen.version();
  screen.Put(3, 3, Cell{'q', 1, 2, false});
  EXPECT_GT(screen.version(), v);
  EXPECT_EQ(screen.At(3, 3), (Cell{'q', 1, 2, false}));
  v = screen.version();
  screen.Put(26, 1, Cell{});  // off the screen: ignored
  EXPECT_EQ(screen.version(), v);
}

}  // namespace
}  // namespace zelmor

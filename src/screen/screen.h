// The text screen model: 80 x 25 cells of a CP437 byte and colours, a cursor and the current
// colours, with the console operations the program prints through. Knows nothing of terminals.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelmor {

struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7;  // 0 to 15
  uint8_t bg = 0;  // 0 to 15
  bool blink = false;

  // The attribute byte as tests write it: background in the high nibble, foreground low.
  uint8_t Attribute() const { return static_cast<uint8_t>((bg << 4) | fg); }
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  Screen();

  // Foreground 0 to 15, or 16 to 31 for the same colours blinking; background 0 to 15.
  void SetColor(int foreground, int background);
  // Fills the screen with blanks in the current colours; the cursor goes to row 1, column 1.
  void Clear();
  // Row 1 to 25, column 1 to 80.
  void Locate(int row, int column);
  // Prints at the cursor in the current colours. With a line end the cursor goes to column 1 of
  // the next row, and the screen scrolls up when that is past row 25. Without one, text that
  // reaches column 80 of row 25 stops there: the screen does not scroll. Text that reaches
  // column 80 of any row leaves the cursor there until the next character, which goes to
  // column 1 of the next row (scrolling on row 25), or the line end, which moves down once.
  void Print(std::string_view text, bool line_end);
  // The switch to 25 rows: the model always has 25.
  void SetRows25() {}

  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  // A print has filled the last column: the next character goes to the next row.
  bool wrap_pending() const { return wrap_pending_; }
  int foreground() const { return fg_; }
  int background() const { return bg_; }

  const Cell& At(int row, int column) const;
  void Put(int row, int column, const Cell& cell);
  // The cell the current colours give a character.
  Cell Colored(uint8_t ch) const;

  // Row text, 80 CP437 bytes. RowText drops trailing blanks.
  std::string RowBytes(int row) const;
  std::string RowText(int row) const;
  // Two hex digits per cell (background, foreground): 160 characters.
  std::string RowAttributes(int row) const;
  // The rows with content, trailing blanks dropped, one per line, CP437 bytes.
  std::string TextDump() const;
  // Every row's attributes, one per line.
  std::string AttributeDump() const;

  // Grows with every change, so a renderer knows when there is something to show.
  uint64_t version() const { return version_; }

 private:
  std::array<std::array<Cell, kColumns>, kRows> cells_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  int fg_ = 7;
  int bg_ = 0;
  // The cursor stands on column 80 behind the last character written there.
  bool wrap_pending_ = false;
  uint64_t version_ = 0;

  void ScrollUp();
  void LineEnd();
};

}  // namespace zelmor

// The text screen model: cells, cursor, colours and the console's print with its wrap and
// scroll, plus the dumps that tests and headless output read.
#include "screen/screen.h"

#include <algorithm>

namespace zelmor {

namespace {
constexpr char kHex[] = "0123456789ABCDEF";
}  // namespace

Screen::Screen() {
  for (auto& row : cells_) row.fill(Cell{});
}

void Screen::SetColor(int foreground, int background) {
  // Five bits are kept, not four, because bit 4 carries the blink that Colored splits off: 20
  // becomes foreground 4, blinking.
  fg_ = foreground & 31;
  bg_ = background & 15;
}

Cell Screen::Colored(uint8_t ch) const {
  Cell cell;
  cell.ch = ch;
  cell.fg = static_cast<uint8_t>(fg_ & 15);
  cell.bg = static_cast<uint8_t>(bg_);
  cell.blink = fg_ >= 16;
  return cell;
}

void Screen::Clear() {
  for (auto& row : cells_) row.fill(Colored(' '));
  cursor_row_ = 1;
  cursor_column_ = 1;
  wrap_pending_ = false;
  ++version_;
}

// Out-of-range positions move to the nearest edge. The version stays as it is, so a cursor move
// alone gives a renderer nothing to redraw.
void Screen::Locate(int row, int column) {
  cursor_row_ = std::clamp(row, 1, kRows);
  cursor_column_ = std::clamp(column, 1, kColumns);
  // Without this, the next character would first move down a row instead of landing on the cell
  // asked for.
  wrap_pending_ = false;
}

void Screen::ScrollUp() {
  // Going from the top down, each row is copied before it is overwritten.
  for (int r = 0; r + 1 < kRows; ++r) cells_[r] = cells_[r + 1];
  cells_[kRows - 1].fill(Colored(' '));
  ++version_;
}

void Screen::LineEnd() {
  wrap_pending_ = false;
  cursor_column_ = 1;
  if (cursor_row_ == kRows) {
    ScrollUp();
  } else {
    ++cursor_row_;
  }
}

void Screen::Print(std::string_view text, bool line_end) {
  for (char c : text) {
    // The wrap waits for a further character: 80 characters from column 1 of row 25 leave the
    // screen unscrolled, and an 81st scrolls it first.
    if (wrap_pending_) LineEnd();
    cells_[cursor_row_ - 1][cursor_column_ - 1] = Colored(static_cast<uint8_t>(c));
    if (cursor_column_ == kColumns) {
      wrap_pending_ = true;
    } else {
      ++cursor_column_;
    }
  }
  if (!text.empty()) ++version_;
  if (line_end) LineEnd();
}

const Cell& Screen::At(int row, int column) const {
  return cells_[std::clamp(row, 1, kRows) - 1][std::clamp(column, 1, kColumns) - 1];
}

void Screen::Put(int row, int column, const Cell& cell) {
  // Unlike At, which clamps, a position off the screen is ignored, so no edge cell is overwritten.
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return;
  cells_[row - 1][column - 1] = cell;
  ++version_;
}

std::string Screen::RowBytes(int row) const {
  std::string bytes;
  bytes.reserve(kColumns);
  for (int c = 1; c <= kColumns; ++c) bytes.push_back(static_cast<char>(At(row, c).ch));
  return bytes;
}

std::string Screen::RowText(int row) const {
  std::string bytes = RowBytes(row);
  // On a blank row the search gives npos, and adding 1 wraps it to 0, so the whole row is erased.
  bytes.erase(bytes.find_last_not_of(' ') + 1);
  return bytes;
}

std::string Screen::RowAttributes(int row) const {
  std::string hex;
  hex.reserve(2 * kColumns);
  for (int c = 1; c <= kColumns; ++c) {
    const Cell& cell = At(row, c);
    hex.push_back(kHex[cell.bg & 15]);
    hex.push_back(kHex[cell.fg & 15]);
  }
  return hex;
}

std::string Screen::TextDump() const {
  // Blank rows above the last text are kept as empty lines; a blank screen gives an empty dump.
  int last = kRows;
  while (last >= 1 && RowText(last).empty()) --last;
  std::string dump;
  for (int r = 1; r <= last; ++r) {
    dump += RowText(r);
    dump.push_back('\n');
  }
  return dump;
}

std::string Screen::AttributeDump() const {
  std::string dump;
  for (int r = 1; r <= kRows; ++r) {
    dump += RowAttributes(r);
    dump.push_back('\n');
  }
  return dump;
}

}  // namespace zelmor

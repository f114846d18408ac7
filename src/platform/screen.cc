// STUB: replaced by the screen work.
#include "platform/screen.h"
namespace zelmor {
Screen::Screen() {}
void Screen::SetColor(int, int) {}
void Screen::Clear() {}
void Screen::Locate(int, int) {}
void Screen::Print(std::string_view, bool) {}
// Rows and columns count from 1, so At(1, 1) reads cells_[0][0]; the caller must keep both within
// the screen.
const Cell& Screen::At(int row, int column) const { return cells_[row - 1][column - 1]; }
void Screen::Put(int, int, const Cell&) {}
std::string Screen::RowBytes(int) const { return {}; }
// With each row empty, FinalScreenText counts down to row 0 and returns an empty string.
std::string Screen::RowText(int) const { return {}; }
std::string Screen::RowAttributes(int) const { return {}; }
std::string Screen::TextDump() const { return {}; }
std::string Screen::AttributeDump() const { return {}; }
}  // namespace zelmor

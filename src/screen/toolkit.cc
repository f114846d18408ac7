// The window toolkit: framed panes on a stack over the screen model. Each pane keeps the
// screen it covers (frame and shadow) to give it back when it closes; only the top pane casts
// the shadow, so opening a pane lifts the shadow of the one below and closing it puts it back.
#include "screen/toolkit.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zelmor {

namespace {

using namespace glyph;

constexpr int kMaxTitle = 15;

Cell MakeCell(uint8_t ch, int fg, int bg) {
  Cell cell;
  cell.ch = ch;
  cell.fg = static_cast<uint8_t>(fg & 15);
  cell.bg = static_cast<uint8_t>(bg & 15);
  cell.blink = (fg & 31) >= 16;
  return cell;
}

bool IsShadowColored(const Cell& cell) { return cell.fg == 8 && cell.bg == 0 && !cell.blink; }

struct Pane {
  int handle = 0;
  // The interior rectangle in screen cells.
  int top = 0, left = 0, bottom = 0, right = 0;
  int text_fg = 0, text_bg = 0;
  int frame_fg = 0, frame_bg = 0;
  // The cursor relative to the pane: row 0 is the top frame line, column 1 the first interior
  // column.
  int row = 1, column = 1;
  // The cursor moved on from the last interior row (rather than being set on the bottom frame
  // line).
  bool below_last = false;
  // The screen under the frame and the shadow: saved_rows x saved_columns cells from
  // saved_top, saved_left.
  int saved_top = 0, saved_left = 0, saved_rows = 0, saved_columns = 0;
  std::vector<Cell> saved;

  int height() const { return bottom - top + 1; }
  int width() const { return right - left + 1; }
  const Cell& SavedAt(int screen_row, int screen_column) const {
    return saved[(screen_row - saved_top) * saved_columns + (screen_column - saved_left)];
  }
};

// Hides the mouse cursor while the toolkit draws.
class MouseHidden {
 public:
  explicit MouseHidden(MouseDriver& mouse) : mouse_(mouse) { mouse_.Hide(); }
  ~MouseHidden() { mouse_.Show(); }
  MouseHidden(const MouseHidden&) = delete;
  MouseHidden& operator=(const MouseHidden&) = delete;

 private:
  MouseDriver& mouse_;
};

// Calls f(row, column) for each shadow cell of a pane that lies on the screen.
template <typename F>
void ForEachShadowCell(const Pane& pane, F f) {
  int first = pane.right + 2, last = std::min(pane.right + 3, Screen::kColumns);
  for (int r = pane.top; r <= std::min(pane.bottom + 1, Screen::kRows); ++r)
    for (int c = first; c <= last; ++c) f(r, c);
  int below = pane.bottom + 2;
  if (below <= Screen::kRows)
    for (int c = pane.left + 1; c <= last; ++c) f(below, c);
}

void CastShadow(Screen& screen, const Pane& pane) {
  ForEachShadowCell(pane, [&](int r, int c) {
    Cell cell = screen.At(r, c);
    cell.fg = 8;
    cell.bg = 0;
    cell.blink = false;
    screen.Put(r, c, cell);
  });
}

// Gives the shadow cells their colours back; a cell that was written over since keeps what
// was written there.
void LiftShadow(Screen& screen, const Pane& pane) {
  ForEachShadowCell(pane, [&](int r, int c) {
    Cell cell = screen.At(r, c);
    if (!IsShadowColored(cell)) return;
    const Cell& under = pane.SavedAt(r, c);
    cell.fg = under.fg;
    cell.bg = under.bg;
    cell.blink = under.blink;
    screen.Put(r, c, cell);
  });
}

void RestoreUnder(Screen& screen, const Pane& pane) {
  for (int r = 0; r < pane.saved_rows; ++r)
    for (int c = 0; c < pane.saved_columns; ++c)
      screen.Put(pane.saved_top + r, pane.saved_left + c, pane.saved[r * pane.saved_columns + c]);
}

// Writes text on one pane row from a pane column, clipped at the interior's right edge.
void WriteOnRow(Screen& screen, const Pane& pane, int row, int column, std::string_view text) {
  int screen_row = pane.top - 1 + row;
  for (size_t i = 0; i < text.size(); ++i) {
    int c = column + static_cast<int>(i);
    if (c > pane.width()) break;
    if (c < 1) continue;
    screen.Put(screen_row, pane.left - 1 + c,
               MakeCell(static_cast<uint8_t>(text[i]), pane.text_fg, pane.text_bg));
  }
}

void ScrollInterior(Screen& screen, const Pane& pane) {
  for (int r = pane.top; r < pane.bottom; ++r)
    for (int c = pane.left; c <= pane.right; ++c) screen.Put(r, c, screen.At(r + 1, c));
  for (int c = pane.left; c <= pane.right; ++c)
    screen.Put(pane.bottom, c, MakeCell(' ', pane.frame_fg, pane.frame_bg));
}

// Moves the cursor down one row. From the last interior row it goes below it, and the interior
// scrolls up one line only when the next text comes (ScrollIfBelow), so a box whose last text
// sits on its last row keeps every line where it was written. A cursor set on the bottom frame
// line stays there: a text written on the frame never scrolls the interior.
void MoveDown(Pane& pane) {
  if (pane.row == pane.height()) {
    pane.row = pane.height() + 1;
    pane.below_last = true;
  } else if (pane.row < pane.height()) {
    ++pane.row;
  }
}

void ScrollIfBelow(Screen& screen, Pane& pane) {
  if (!pane.below_last) return;
  ScrollInterior(screen, pane);
  pane.row = pane.height();
  pane.below_last = false;
}

// Splits a text into the lines that fit width columns, breaking at blanks (a word longer than
// a line is cut); the blank at a break is dropped.
std::vector<std::string_view> WrapAtBlanks(std::string_view text, int width) {
  std::vector<std::string_view> lines;
  if (width <= 0) return lines;
  size_t w = static_cast<size_t>(width);
  while (!text.empty()) {
    if (text.size() <= w) {
      lines.push_back(text);
      break;
    }
    size_t blank = text.rfind(' ', w);
    if (blank == std::string_view::npos || blank == 0) {
      lines.push_back(text.substr(0, w));
      text.remove_prefix(w);
    } else {
      lines.push_back(text.substr(0, blank));
      text.remove_prefix(blank + 1);
    }
  }
  return lines;
}

}  // namespace

struct Toolkit::State {
  std::vector<Pane> stack;  // the current pane last

  Pane* Current() { return stack.empty() ? nullptr : &stack.back(); }
  Pane* Find(int handle) {
    for (auto& pane : stack)
      if (pane.handle == handle) return &pane;
    return nullptr;
  }
};

Toolkit::Toolkit(Screen& screen, MouseDriver& mouse)
    : state_(std::make_unique<State>()), screen_(screen), mouse_(mouse) {}

Toolkit::~Toolkit() = default;

void Toolkit::ResetPaneTables() { state_->stack.clear(); }

void Toolkit::ResetMenuTables() { mouse_.Reset(); }

void Toolkit::OpenPane(int handle, PaneRect rect, const PaneStyle& style, std::string_view title) {
  int top = rect.top, left = rect.left, bottom = rect.bottom, right = rect.right;
  const int frame_fg = style.frame_fg, frame_bg = style.frame_bg;
  if (top > bottom) std::swap(top, bottom);
  if (left > right) std::swap(left, right);
  if (left < 2 || top < 3 || right > 79 || bottom > 24) return;
  if (handle < 1 || handle > kMaxPanes) return;
  MouseHidden hidden(mouse_);
  if (state_->Find(handle) != nullptr) ClosePane(handle);
  if (Pane* below = state_->Current()) LiftShadow(screen_, *below);

  Pane pane;
  pane.handle = handle;
  pane.top = top;
  pane.left = left;
  pane.bottom = bottom;
  pane.right = right;
  pane.text_fg = style.text_fg;
  pane.text_bg = style.text_bg;
  pane.frame_fg = frame_fg;
  pane.frame_bg = frame_bg;
  pane.saved_top = top - 1;
  pane.saved_left = left - 1;
  pane.saved_rows = std::min(bottom + 2, Screen::kRows) - pane.saved_top + 1;
  pane.saved_columns = std::min(right + 3, Screen::kColumns) - pane.saved_left + 1;
  for (int r = 0; r < pane.saved_rows; ++r)
    for (int c = 0; c < pane.saved_columns; ++c)
      pane.saved.push_back(screen_.At(pane.saved_top + r, pane.saved_left + c));

  auto frame = [&](uint8_t ch) { return MakeCell(ch, frame_fg, frame_bg); };
  for (int c = left; c <= right; ++c) {
    screen_.Put(top - 1, c, frame(kHorizontal));
    screen_.Put(bottom + 1, c, frame(kHorizontal));
  }
  for (int r = top; r <= bottom; ++r) {
    screen_.Put(r, left - 1, frame(kVertical));
    screen_.Put(r, right + 1, frame(kVertical));
    for (int c = left; c <= right; ++c) screen_.Put(r, c, frame(' '));
  }
  screen_.Put(top - 1, left - 1, frame(kTopLeft));
  screen_.Put(top - 1, right + 1, frame(kTopRight));
  screen_.Put(bottom + 1, left - 1, frame(kBottomLeft));
  screen_.Put(bottom + 1, right + 1, frame(kBottomRight));

  std::string_view name = title.substr(0, kMaxTitle);
  size_t end = name.find_last_not_of(' ');
  name = end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
  if (!name.empty()) {
    std::string label = " " + std::string(name) + " ";
    int width = right - left + 1;
    int start = left + std::max(0, (width - static_cast<int>(label.size())) / 2);
    for (size_t i = 0; i < label.size() && start + static_cast<int>(i) <= right; ++i)
      screen_.Put(top - 1, start + static_cast<int>(i),
                  MakeCell(static_cast<uint8_t>(label[i]), style.title_fg, frame_bg));
  }

  state_->stack.push_back(std::move(pane));
  CastShadow(screen_, state_->stack.back());
}

void Toolkit::ClosePane(int handle) {
  auto& stack = state_->stack;
  auto it = std::find_if(stack.begin(), stack.end(),
                         [&](const Pane& pane) { return pane.handle == handle; });
  if (it == stack.end()) return;
  MouseHidden hidden(mouse_);
  bool was_current = std::next(it) == stack.end();
  RestoreUnder(screen_, *it);
  stack.erase(it);
  if (was_current && !stack.empty()) CastShadow(screen_, stack.back());
}

void Toolkit::SetPaneCursor(int row, int column) {
  Pane* pane = state_->Current();
  if (pane == nullptr) return;
  pane->row = std::clamp(row, 0, pane->height() + 1);
  pane->column = std::clamp(column, 1, pane->width() + 1);
  pane->below_last = false;
}

void Toolkit::SetPaneColors(int foreground, int background) {
  Pane* pane = state_->Current();
  if (pane == nullptr) return;
  pane->text_fg = foreground;
  pane->text_bg = background;
}

void Toolkit::WritePaneText(TextMode mode, std::string_view text) {
  Pane* pane = state_->Current();
  if (pane == nullptr) return;
  MouseHidden hidden(mouse_);
  ScrollIfBelow(screen_, *pane);
  int width = pane->width();
  switch (mode) {
    case TextMode::kWrapped: {
      // Wrapped lines start under the first one, at the same column.
      int start = pane->column;
      const int room = width - start + 1;
      if (room >= 0 && text.size() <= static_cast<size_t>(room)) {
        // The common case, a text that fits the rest of the row: one line, nothing to split.
        WriteOnRow(screen_, *pane, pane->row, start, text);
      } else {
        bool first = true;
        for (std::string_view line : WrapAtBlanks(text, room)) {
          if (!first) {
            if (pane->row > pane->height()) break;  // nothing below the bottom frame line
            MoveDown(*pane);
            ScrollIfBelow(screen_, *pane);
          }
          first = false;
          WriteOnRow(screen_, *pane, pane->row, start, line);
        }
      }
      MoveDown(*pane);
      pane->column = start;
      break;
    }
    case TextMode::kCentred: {
      int length = static_cast<int>(text.size());
      if (length < width) WriteOnRow(screen_, *pane, pane->row, 1 + (width - length) / 2, text);
      MoveDown(*pane);
      pane->column = 1;
      break;
    }
    case TextMode::kClipped: {
      WriteOnRow(screen_, *pane, pane->row, pane->column, text);
      pane->column = std::min(pane->column + static_cast<int>(text.size()), width + 1);
      break;
    }
  }
}

void Toolkit::DrawPaneDivider(int row) {
  Pane* pane = state_->Current();
  if (pane == nullptr || row < 0 || row > pane->height() + 1) return;
  MouseHidden hidden(mouse_);
  int screen_row = pane->top - 1 + row;
  for (int c = pane->left - 1; c <= pane->right + 1; ++c) {
    uint8_t ch = c == pane->left - 1 ? kLeftTee : c == pane->right + 1 ? kRightTee : kHorizontal;
    screen_.Put(screen_row, c, MakeCell(ch, pane->frame_fg, pane->frame_bg));
  }
}

void Toolkit::ReadMouseCell(int* row, int* column, bool* left, bool* right) {
  MouseState state;
  if (mouse_.Present()) state = mouse_.Read();
  if (row != nullptr) *row = state.row;
  if (column != nullptr) *column = state.column;
  if (left != nullptr) *left = mouse_.Present() && state.left;
  if (right != nullptr) *right = mouse_.Present() && state.right;
}

int Toolkit::current_pane() const {
  return state_->stack.empty() ? 0 : state_->stack.back().handle;
}

}  // namespace zelmor

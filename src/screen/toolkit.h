// The window toolkit: up to 10 framed panes on a stack over the screen model, with the screen
// saved under each pane, the shadow of the top pane, and the mouse read as a text cell.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "host/host_services.h"
#include "screen/screen.h"

namespace zelmor {

// The single-line frame glyphs of CP437 the toolkit draws its panes with.
namespace glyph {
inline constexpr uint8_t kTopLeft = 0xDA;
inline constexpr uint8_t kHorizontal = 0xC4;
inline constexpr uint8_t kTopRight = 0xBF;
inline constexpr uint8_t kVertical = 0xB3;
inline constexpr uint8_t kBottomLeft = 0xC0;
inline constexpr uint8_t kBottomRight = 0xD9;
inline constexpr uint8_t kLeftTee = 0xC3;
inline constexpr uint8_t kRightTee = 0xB4;
}  // namespace glyph

// Where a pane stands: its interior in screen rows and columns (1-based); the frame lies around
// it. Corners given the wrong way round are swapped.
struct PaneRect {
  int top = 0, left = 0, bottom = 0, right = 0;
};

// The colours of a pane: its text, its frame (and the interior's blanks), its title.
struct PaneStyle {
  int text_fg = 0, text_bg = 7;
  int frame_fg = 4, frame_bg = 7;
  int title_fg = 15;
};
// Black text on light grey in a red frame with a white title: boxes that ask the operator.
inline constexpr PaneStyle kRedFramePane{0, 7, 4, 7, 15};
// The same in a blue frame with a yellow title: the progress pane.
inline constexpr PaneStyle kBlueFramePane{0, 7, 1, 7, 14};

// How WritePaneText places a text (the numbers are the toolkit's own).
enum class TextMode {
  kClipped = -1,  // from the cursor, cut at the interior's right edge; the cursor moves on
  kWrapped = 3,   // broken at blanks into lines under each other; the cursor goes down
  kCentred = 4,   // centred on the cursor's row (not drawn when it fills it); the cursor goes down
};

class Toolkit {
 public:
  static constexpr int kMaxPanes = 10;

  Toolkit(Screen& screen, MouseDriver& mouse);
  ~Toolkit();
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  void ResetPaneTables();
  void ResetMenuTables();

  // Opens pane handle (1 to kMaxPanes; an open one of that handle is closed first) over rect,
  // which must leave room for the frame and the shadow; the title (up to 15 characters)
  // is centred on the top frame line.
  void OpenPane(int handle, PaneRect rect, const PaneStyle& style, std::string_view title);
  void ClosePane(int handle);
  void SetPaneCursor(int row, int column);
  void SetPaneColors(int foreground, int background);
  void WritePaneText(TextMode mode, std::string_view text);
  void DrawPaneDivider(int row);
  void ReadMouseCell(int* row, int* column, bool* left, bool* right);

  // The handle of the current pane, 0 when none is open.
  int current_pane() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  Screen& screen_;
  MouseDriver& mouse_;
};

}  // namespace zelmor

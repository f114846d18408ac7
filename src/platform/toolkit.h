// The window toolkit: up to 10 framed panes on a stack over the screen model, with the screen
// saved under each pane, the shadow of the top pane, and the mouse read as a text cell.
#pragma once

#include <string_view>

#include "platform/host_services.h"
#include "platform/screen.h"

namespace zelmor {

class Toolkit {
 public:
  static constexpr int kMaxPanes = 10;

  Toolkit(Screen& screen, MouseDriver& mouse);
  ~Toolkit();

  void ResetPaneTables();
  void ResetMenuTables();

  void OpenPane(int handle, int top, int left, int bottom, int right, int text_fg, int text_bg,
                int frame_fg, int frame_bg, int title_fg, int move_mark, int close_mark,
                int resize_mark, int sign_flag, int line_style, std::string_view title);
  void ClosePane(int handle);
  void SetPaneCursor(int row, int column);
  void SetPaneColors(int foreground, int background);
  // Mode -1 clipped, 3 wrapped at blanks, 4 centred.
  void WritePaneText(int mode, std::string_view text);
  void DrawPaneDivider(int row);
  void ReadMouseCell(int* row, int* column, bool* left, bool* right);

  // The handle of the current pane, 0 when none is open.
  int current_pane() const;

 private:
  struct State;
  State* state_;
  Screen& screen_;
  MouseDriver& mouse_;
};

}  // namespace zelmor

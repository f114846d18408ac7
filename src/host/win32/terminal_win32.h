// The Windows console beyond what the terminal renderer needs: whether it takes the renderer's
// VT sequences, and the cell renderer for the consoles that do not.
#pragma once

#include <array>

#include "host/host_services.h"
#include "screen/screen.h"

namespace zelmor {

// True when the console on output_fd shows VT sequences (Windows 10 and later, once asked).
bool ConsoleTakesVtSequences(int output_fd);

// Draws the screen model on an older console cell by cell (WriteConsoleOutputW): CP437 glyphs,
// the 16 colours as console attributes, the cursor where the screen has it.
class ConsoleCellDisplay : public Display {
 public:
  ConsoleCellDisplay(const Screen& screen, Clock& clock, int output_fd);
  void Refresh(bool force) override;
  void Suspend() override;
  void Resume() override;
  void Finish() override;

 private:
  void Draw();
  const Screen& screen_;
  Clock& clock_;
  int fd_;
  bool finished_ = false;
  bool drawn_once_ = false;
  uint64_t last_frame_micros_ = 0;
  uint64_t shown_version_ = 0;
};

// The console attribute of a cell: the PC's colour numbers are the console's (blue 1, green 2,
// red 4, bright 8), the background in the high four bits; blink has no console form.
unsigned short ConsoleAttribute(const Cell& cell);

}  // namespace zelmor

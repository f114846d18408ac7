// STUB: replaced by the screen work.
#include "platform/toolkit.h"
namespace zelmor {
// Complete only in this file, so the constructor's new and the destructor's delete must both stay
// here.
struct Toolkit::State {};
Toolkit::Toolkit(Screen& screen, MouseDriver& mouse) : state_(new State), screen_(screen), mouse_(mouse) {}
Toolkit::~Toolkit() { delete state_; }
void Toolkit::ResetPaneTables() {}
void Toolkit::ResetMenuTables() {}
void Toolkit::OpenPane(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, std::string_view) {}
void Toolkit::ClosePane(int) {}
void Toolkit::SetPaneCursor(int, int) {}
void Toolkit::SetPaneColors(int, int) {}
void Toolkit::WritePaneText(int, std::string_view) {}
void Toolkit::DrawPaneDivider(int) {}
// Writes none of its four outputs; a caller keeps whatever values it put there.
void Toolkit::ReadMouseCell(int*, int*, bool*, bool*) {}
// OpenPane records nothing, so no pane is ever current.
int Toolkit::current_pane() const { return 0; }
}  // namespace zelmor

// A real terminal for whole runs of the program: a detached tmux session of its own (a unique
// server socket, killed with the object) that runs one argument vector in a clean environment,
// keeps the terminal after the program ends so that its last screen and exit status can be
// read, and hands back what the pane shows as cells with PC colours.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_platform.h"

namespace zelmor::testing {

// One cell as the terminal shows it, its colours as PC colour numbers (0 black, 1 blue, ...,
// 15 bright white); -1 for the terminal's default colour.
struct ShownCell {
  std::string glyph = " ";  // UTF-8
  int fg = -1;
  int bg = -1;
  bool blink = false;
};

// What the pane showed at one capture, rows and columns counted from 1.
class PaneShot {
 public:
  PaneShot() = default;
  explicit PaneShot(std::vector<std::vector<ShownCell>> rows) : rows_(std::move(rows)) {}

  int rows() const { return static_cast<int>(rows_.size()); }
  // A cell off the captured area reads as a blank in the default colours.
  const ShownCell& At(int row, int column) const;
  // The glyphs of columns first to last of a row, as UTF-8.
  std::string Glyphs(int row, int first = 1, int last = 80) const;
  // One letter per cell of columns first to last, chosen by letter_of from the cell.
  std::string Letters(int row, const std::function<char(const ShownCell&)>& letter_of,
                      int first = 1, int last = 80) const;
  // True when some row holds the text.
  bool Contains(std::string_view text) const;
  // Every row's glyphs, one line each, for failure messages.
  std::string Dump() const;

 private:
  std::vector<std::vector<ShownCell>> rows_;
};

// Parses `capture-pane -p -e -N` output.
PaneShot ParsePaneCapture(std::string_view text);

class TmuxScreen {
 public:
  TmuxScreen();
  ~TmuxScreen();
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  // True when a tmux client can be run.
  static bool Available();

  // Runs argv in a new session of columns x rows cells, started in cwd, with exactly the
  // variables of env (NAME=value) and nothing of this process's environment.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& cwd, int columns = 80, int rows = 25);

  PaneShot Capture();
  // Captures until condition holds for a capture (polling, at most a minute); the last
  // capture is left in *shot when given.
  bool WaitForScreen(const std::function<bool(const PaneShot&)>& condition,
                     PaneShot* shot = nullptr);
  // Types the bytes into the pane as keys.
  void SendKeys(const std::string& literal);
  // The program's exit status once it has ended (128 + n after signal n), else nothing.
  std::optional<int> ExitStatus();
  // Waits (at most a minute) for the program to end; its exit status, or nothing.
  std::optional<int> WaitForExit();
  // tmux's answer to a `display-message -p` format.
  std::string Format(const std::string& format);

 private:
  // Runs tmux with the arguments against this session's server; its standard output.
  std::string Tmux(const std::vector<std::string>& args, int* status = nullptr);

  TempDir dir_;  // the server's configuration and the clients' answers
  std::string socket_;
  bool started_ = false;
};

}  // namespace zelmor::testing

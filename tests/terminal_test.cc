// The POSIX terminal: the bell, the key and mouse parser over a pipe, the terminal
// modes on a pseudo-terminal, and a real terminal (tmux at 80 x 25) that shows what the model
// holds and gets its modes back on every exit, a signal included.
#include "screen/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"
#include "host/posix/host_posix.h"
#include "package_fixture.h"
#include "run/run_sequence.h"
#include "text/cp437.h"
#include "written_output.h"

extern char** environ;

namespace zelmor {
namespace {

namespace fs = std::filesystem;
using testing::Output;

TEST(TerminalSpeakerTest, TheBellRingsAtTheStartOfEachAudibleTone) {
  Output out;
  TerminalSpeaker speaker(out.fd());
  speaker.Start(1000, 1.5);
  speaker.Stop();
  speaker.Start(100, 0.5);
  EXPECT_EQ(out.Take(), "\a\a");
  speaker.Start(1000, 0);  // silence
  speaker.Start(0, 2);
  EXPECT_EQ(out.Take(), "");
}

// ---------------------------------------------------------------------------------------------
// Keys and mouse reports through a pipe.

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int read_end() const { return fds_[0]; }
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriteEnd() {
    close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

std::vector<int> TakeAll(Keyboard& keyboard) {
  std::vector<int> keys;
  while (auto key = keyboard.TakeKey()) keys.push_back(*key);
  return keys;
}

TEST(TerminalInputTest, BytesAreKeysAndEscapeSequencesOneKeyEach) {
  Pipe pipe;
  TerminalInput input(pipe.read_end(), true);
  EXPECT_FALSE(input.KeyWaiting());
  pipe.Send("a\r\x1b[A\x1bOP\x1b[15~z");
  EXPECT_TRUE(input.KeyWaiting());
  EXPECT_EQ(TakeAll(input), (std::vector<int>{'a', '\r', 0, 0, 0, 'z'}));
  pipe.Send("\x1b");  // a lone Escape key (its sequence never comes)
  EXPECT_EQ(TakeAll(input), (std::vector<int>{0x1B}));
}

TEST(TerminalInputTest, MouseReportsChangeTheButtonsAndAreNoKeys) {
  Pipe pipe;
  TerminalInput input(pipe.read_end(), true);
  EXPECT_TRUE(input.Present());
  pipe.Send("\x1b[<0;10;5M");
  MouseState state = input.Read();
  EXPECT_EQ(state.row, 5);
  EXPECT_EQ(state.column, 10);
  EXPECT_TRUE(state.left);
  EXPECT_FALSE(state.right);
  pipe.Send("\x1b[<2;81;30M");  // the right button, off the 80 x 25 screen
  state = input.Read();
  EXPECT_TRUE(state.left);
  EXPECT_TRUE(state.right);
  EXPECT_EQ(state.row, 25);
  EXPECT_EQ(state.column, 80);
  pipe.Send("\x1b[<0;3;4mk\x1b[<64;1;1M\x1b[<35;2;2M");  // release, a key, wheel, a move
  state = input.Read();
  EXPECT_FALSE(state.left);
  EXPECT_TRUE(state.right);
  EXPECT_EQ(TakeAll(input), (std::vector<int>{'k'}));
  pipe.Send("\x1b[<2;3;4m");
  EXPECT_FALSE(input.Read().right);
  EXPECT_FALSE(input.KeyWaiting());
}

TEST(TerminalInputTest, WithoutMouseReportsThereIsNoDriver) {
  Pipe pipe;
  TerminalInput input(pipe.read_end(), false);
  EXPECT_FALSE(input.Present());
  input.Show();
  EXPECT_FALSE(input.CursorVisible());
}

TEST(TerminalInputTest, EndOfInputMeansNoMoreKeys) {
  Pipe pipe;
  TerminalInput input(pipe.read_end(), false);
  pipe.Send("x");
  pipe.CloseWriteEnd();
  EXPECT_EQ(TakeAll(input), (std::vector<int>{'x'}));
  EXPECT_FALSE(input.KeyWaiting());
}

// ---------------------------------------------------------------------------------------------
// Terminal modes on a pseudo-terminal in this process.

TEST(TerminalSession, TakesRawModesAndGivesThemBack) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios before {};
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  terminal_session::Begin({slave, slave, true});
  EXPECT_TRUE(terminal_session::Active());
  struct termios during {};
  tcgetattr(slave, &during);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(during.c_lflag & ISIG, 0u);  // Ctrl-C still stops the program
  terminal_session::Suspend();
  struct termios suspended {};
  tcgetattr(slave, &suspended);
  EXPECT_EQ(suspended.c_lflag, before.c_lflag);
  terminal_session::Resume();
  terminal_session::End();
  terminal_session::End();  // a second time does nothing
  EXPECT_FALSE(terminal_session::Active());
  struct termios after {};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);

  const std::string expected =
      "\x1b[?25l\x1b[?7l\x1b[?1000h\x1b[?1006h"          // taken
      "\x1b[0m\x1b[?1006l\x1b[?1000l\x1b[?7h\x1b[?25h"   // suspended
      "\x1b[?25l\x1b[?7l\x1b[?1000h\x1b[?1006h"          // resumed
      "\x1b[0m\x1b[?1006l\x1b[?1000l\x1b[?7h\x1b[?25h";  // ended
  // The pseudo-terminal may hand the bytes over in pieces.
  std::string written;
  while (written.size() < expected.size()) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buffer[512];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    written.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(written, expected);
  close(slave);
  close(master);
}

// ---------------------------------------------------------------------------------------------
// A real terminal: tmux at 80 x 25. The test binary runs itself inside it: as a wrapper that
// records `stty -a` before and after, around a child that draws a screen through the renderer
// and waits for 'q' (or a signal).

constexpr char kRoleVariable[] = "ZELMOR_TERMINAL_ROLE";
constexpr char kDirVariable[] = "ZELMOR_TERMINAL_DIR";
constexpr char kProgramVariable[] = "ZELMOR_TERMINAL_PROGRAM";  // run instead of the child

void WriteFileNow(const std::string& path, const std::string& text) {
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  rename(temp.c_str(), path.c_str());
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The screen the child shows: box characters, every colour pair, blink, the control glyphs
// and a full row 25.
Screen TestPattern() {
  Screen screen;
  screen.SetColor(7, 0);
  screen.Clear();
  const char* box =
      "\xDA\xC4\xC2\xBF\xB3\xC3\xC5\xB4\xC0\xC1\xD9\xC9\xCD\xBB\xBA\xC8\xBC\xB0\xB1\xB2\xDB";
  screen.Locate(1, 1);
  screen.Print(box, false);
  for (int bg = 0; bg < 16; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      screen.SetColor(fg, bg);
      screen.Locate(2 + bg, 1 + 3 * fg);
      screen.Print(
          std::string(1, "0123456789ABCDEF"[fg]) + std::string(1, "0123456789ABCDEF"[bg]) + " ",
          false);
    }
  }
  screen.SetColor(16 + 14, 1);
  screen.Locate(18, 1);
  screen.Print("Blinking yellow on blue", false);
  screen.SetColor(16 + 7, 12);
  screen.Print(" and grey on light red", false);
  screen.SetColor(10, 0);
  screen.Locate(19, 1);
  std::string controls;
  for (int b = 1; b < 32; ++b) controls.push_back(static_cast<char>(b));
  controls.push_back(0x7F);
  screen.Print(controls, false);
  screen.Locate(20, 1);
  std::string high;
  for (int b = 0x80; b < 0x80 + 64; ++b) high.push_back(static_cast<char>(b));
  screen.Print(high, false);
  screen.SetColor(15, 1);
  screen.Locate(25, 1);
  std::string last(80, '=');
  last[0] = '<';
  last[79] = '>';
  screen.Print(last, false);
  return screen;
}

int RunProgramTo(const std::vector<std::string>& argv, const std::string& output_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output_path.empty())
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The child: draws the pattern, reports the mouse on row 23 and ends at 'q'.
[[noreturn]] void RunChild(const std::string& dir) {
  Screen screen = TestPattern();
  PosixClock clock;
  bool mouse = TerminalHasXtermMouse(getenv("TERM"));
  TerminalDisplay display(screen, clock, STDOUT_FILENO, true, 25, 80);
  TerminalInput input(STDIN_FILENO, mouse);
  terminal_session::Begin({STDIN_FILENO, STDOUT_FILENO, mouse});
  display.Refresh(true);
  WriteFileNow(dir + "/pid", std::to_string(getpid()));
  MouseState seen{};
  for (;;) {
    if (auto key = input.TakeKey(); key && *key == 'q') break;
    MouseState now = input.Read();
    if (now.left != seen.left || now.right != seen.right || now.row != seen.row ||
        now.column != seen.column) {
      seen = now;
      screen.SetColor(15, 0);
      screen.Locate(23, 1);
      screen.Print("mouse " + std::to_string(now.row) + "," + std::to_string(now.column) +
                       (now.left ? " L" : " -") + (now.right ? "R" : "-") + "   ",
                   false);
      display.Refresh(true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // idle between polls
  }
  display.Finish();
  terminal_session::End();
  _exit(0);
}

// Runs the child (or the program) as a shell runs a job: in a process group of its own that
// owns the terminal, so that Ctrl-C and Ctrl-Z reach only the job.
[[noreturn]] void RunWrapper(const std::string& dir) {
  signal(SIGINT, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);
  RunProgramTo({"stty", "-a"}, dir + "/before");
  const char* program = getenv(kProgramVariable);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    signal(SIGINT, SIG_DFL);
    signal(SIGTTOU, SIG_DFL);
    if (program != nullptr) {
      unsetenv(kRoleVariable);
      execl(program, program, nullptr);
    } else {
      setenv(kRoleVariable, "child", 1);
      execl("/proc/self/exe", "zelmor_tests", nullptr);
    }
    _exit(127);
  }
  setpgid(pid, pid);
  tcsetpgrp(STDIN_FILENO, pid);
  if (program != nullptr) WriteFileNow(dir + "/pid", std::to_string(pid));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  tcsetpgrp(STDIN_FILENO, getpgrp());
  RunProgramTo({"stty", "-a"}, dir + "/after");
  std::string outcome = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                            : "exit " + std::to_string(WEXITSTATUS(status));
  WriteFileNow(dir + "/done", outcome);
  for (;;) pause();  // the pane stays until the test ends the session
}

// Runs before the tests: in the roles above the binary never reaches them.
struct RoleDispatch {
  RoleDispatch() {
    const char* role = getenv(kRoleVariable);
    const char* dir = getenv(kDirVariable);
    if (role == nullptr || dir == nullptr) return;
    if (std::string(role) == "wrapper") RunWrapper(dir);
    if (std::string(role) == "child") RunChild(dir);
  }
} role_dispatch;

bool TmuxAvailable() { return RunProgramTo({"tmux", "-V"}, "/dev/null") == 0; }

class Tmux {
 public:
  Tmux() {
    // A server of its own, whose socket goes with the test's directory.
    socket_ = dir_.path() + "/tmux.socket";
  }
  ~Tmux() { Run({"kill-server"}); }

  int Run(std::vector<std::string> args, const std::string& output = "/dev/null") {
    args.insert(args.begin(), {"tmux", "-u", "-S", socket_, "-f", "/dev/null"});
    return RunProgramTo(args, output);
  }
  std::string Query(std::vector<std::string> args) {
    std::string path = dir_.path() + "/query";
    Run(std::move(args), path);
    return ReadWhole(path);
  }
  // Starts the wrapper in a new 80 x 25 session.
  // Starts the wrapper in a new 80 x 25 session, with more variables and a start directory.
  void Start(const std::vector<std::string>& variables = {}, const std::string& cwd = "",
             int columns = 80, int rows = 25) {
    std::vector<std::string> args = {"new-session", "-d", "-s", "t"};
    for (std::string a :
         {std::string("-x"), std::to_string(columns), std::string("-y"), std::to_string(rows),
          std::string("-e"), std::string(kRoleVariable) + "=wrapper", std::string("-e"),
          std::string(kDirVariable) + "=" + dir(), std::string("-e"), std::string("LANG=C.UTF-8"),
          std::string("-e"), std::string("LC_ALL=C.UTF-8")})
      args.push_back(a);
    for (const std::string& v : variables) {
      args.push_back("-e");
      args.push_back(v);
    }
    if (!cwd.empty()) {
      args.push_back("-c");
      args.push_back(cwd);
    }
    args.push_back("/proc/" + std::to_string(getpid()) + "/exe");
    Run(args);
  }
  const std::string& dir() const { return dir_.path(); }
  bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000; ++i) {  // up to 20 seconds
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool WaitForFile(const std::string& name) {
    return WaitFor([&] { return fs::exists(dir() + "/" + name); });
  }
  pid_t ChildPid() { return static_cast<pid_t>(std::stol(ReadWhole(dir() + "/pid"))); }

 private:
  testing::TempDir dir_;
  std::string socket_;
};

// One cell as tmux shows it.
struct Shown {
  std::string glyph;
  int fg = -1, bg = -1;  // -1: the terminal's default
  bool blink = false;
};

// Parses `capture-pane -p -e -N` output into rows of cells.
std::vector<std::vector<Shown>> ParseCapture(const std::string& text) {
  std::vector<std::vector<Shown>> rows(1);
  Shown pen;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      rows.emplace_back();
      ++i;
    } else if (b == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = text.find('m', i);
      std::string params = text.substr(i + 2, end - i - 2);
      std::vector<int> values;
      std::stringstream s(params);
      for (std::string v; std::getline(s, v, ';');) values.push_back(v.empty() ? 0 : std::stoi(v));
      if (values.empty()) values.push_back(0);
      for (size_t k = 0; k < values.size(); ++k) {
        int v = values[k];
        if (v == 0)
          pen = Shown{};
        else if (v == 5)
          pen.blink = true;
        else if (v == 25)
          pen.blink = false;
        else if (v >= 30 && v <= 37)
          pen.fg = v - 30;
        else if (v == 39)
          pen.fg = -1;
        else if (v >= 40 && v <= 47)
          pen.bg = v - 40;
        else if (v == 49)
          pen.bg = -1;
        else if (v >= 90 && v <= 97)
          pen.fg = v - 90 + 8;
        else if (v >= 100 && v <= 107)
          pen.bg = v - 100 + 8;
        else if ((v == 38 || v == 48) && k + 2 < values.size() && values[k + 1] == 5) {
          (v == 38 ? pen.fg : pen.bg) = values[k + 2];
          k += 2;
        }
      }
      i = end + 1;
    } else {
      size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      Shown cell = pen;
      cell.glyph = text.substr(i, length);
      rows.back().push_back(cell);
      i += length;
    }
  }
  return rows;
}

// The terminal's colour number (ANSI order) of a PC colour.
int AnsiOf(int pc) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (pc & 8) + kAnsi[pc & 7];
}

TEST(TerminalTmux, ShowsTheModelsCharactersAndColoursAndRestoresTheModes) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  tmux.Start();
  ASSERT_TRUE(tmux.WaitForFile("pid"));
  Screen model = TestPattern();
  std::vector<std::vector<Shown>> shown;
  // The frame may still be on its way when the pid is written.
  tmux.WaitFor([&] {
    shown = ParseCapture(tmux.Query({"capture-pane", "-p", "-e", "-N", "-t", "t"}));
    return shown.size() >= 25 && shown[24].size() >= 80 && shown[24][79].glyph == ">";
  });
  ASSERT_GE(shown.size(), 25u);
  int mismatches = 0;
  for (int r = 1; r <= 25; ++r) {
    ASSERT_GE(shown[r - 1].size(), 80u) << "row " << r;
    for (int c = 1; c <= 80; ++c) {
      const Cell& cell = model.At(r, c);
      const Shown& s = shown[r - 1][c - 1];
      std::string glyph;
      AppendCp437AsUtf8(cell.ch, &glyph);
      bool same = s.glyph == glyph && s.fg == AnsiOf(cell.fg) && s.bg == AnsiOf(cell.bg) &&
                  s.blink == cell.blink;
      if (!same && ++mismatches <= 10)
        ADD_FAILURE() << "cell " << r << "," << c << ": model '" << glyph << "' " << int(cell.fg)
                      << "/" << int(cell.bg) << (cell.blink ? " blink" : "") << ", tmux '"
                      << s.glyph << "' " << s.fg << "/" << s.bg << (s.blink ? " blink" : "");
    }
  }
  EXPECT_EQ(mismatches, 0);
  // While the program runs: cursor hidden, no automatic wrap, mouse reports in SGR form.
  EXPECT_EQ(tmux.Query({"display-message", "-p", "-t", "t",
                        "#{cursor_flag} #{wrap_flag} #{mouse_standard_flag} #{mouse_sgr_flag}"}),
            "0 0 1 1\n");

  // A mouse click reaches the program as a press and a release.
  tmux.Run({"send-keys", "-t", "t", "-l", "\x1b[<0;12;7M"});
  EXPECT_TRUE(tmux.WaitFor([&] {
    return tmux.Query({"capture-pane", "-p", "-t", "t"}).find("mouse 7,12 L-") != std::string::npos;
  }));
  tmux.Run({"send-keys", "-t", "t", "-l", "\x1b[<0;12;7m"});
  EXPECT_TRUE(tmux.WaitFor([&] {
    return tmux.Query({"capture-pane", "-p", "-t", "t"}).find("mouse 7,12 --") != std::string::npos;
  }));

  tmux.Run({"send-keys", "-t", "t", "q"});
  ASSERT_TRUE(tmux.WaitForFile("done"));
  EXPECT_EQ(ReadWhole(tmux.dir() + "/done"), "exit 0");
  EXPECT_EQ(ReadWhole(tmux.dir() + "/after"), ReadWhole(tmux.dir() + "/before"));
  EXPECT_NE(ReadWhole(tmux.dir() + "/before"), "");
  EXPECT_EQ(tmux.Query({"display-message", "-p", "-t", "t",
                        "#{cursor_flag} #{wrap_flag} #{mouse_standard_flag} #{mouse_sgr_flag}"}),
            "1 1 0 0\n");
  // No alternate screen: the last frame stays.
  std::string last = tmux.Query({"capture-pane", "-p", "-t", "t"});
  EXPECT_NE(last.find("Blinking yellow on blue"), std::string::npos);
}

TEST(TerminalTmux, ASignalRestoresTheModesAndStillEndsTheProgram) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* name;
    std::function<void(Tmux&)> send;
    int signal_number;
  } cases[] = {
      {"SIGTERM", [](Tmux& t) { kill(t.ChildPid(), SIGTERM); }, SIGTERM},
      {"SIGHUP", [](Tmux& t) { kill(t.ChildPid(), SIGHUP); }, SIGHUP},
      {"Ctrl-C",
       [](Tmux& t) {
         t.Run({"send-keys", "-t", "t", "C-c"});
       },
       SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tmux tmux;
    tmux.Start();
    ASSERT_TRUE(tmux.WaitForFile("pid"));
    c.send(tmux);
    ASSERT_TRUE(tmux.WaitForFile("done"));
    EXPECT_EQ(ReadWhole(tmux.dir() + "/done"), "signal " + std::to_string(c.signal_number));
    EXPECT_EQ(ReadWhole(tmux.dir() + "/after"), ReadWhole(tmux.dir() + "/before"));
    EXPECT_EQ(tmux.Query({"display-message", "-p", "-t", "t",
                          "#{cursor_flag} #{wrap_flag} #{mouse_standard_flag} "
                          "#{mouse_sgr_flag}"}),
              "1 1 0 0\n");
  }
}

// Ctrl-Z: the terminal gets its modes back while the program is stopped, and the program takes
// them again and redraws its screen when it continues.
TEST(TerminalTmux, AStopGivesTheTerminalBackAndAContinueTakesItAgain) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  tmux.Start();
  ASSERT_TRUE(tmux.WaitForFile("pid"));
  std::string flags = "#{cursor_flag} #{wrap_flag} #{mouse_standard_flag} #{mouse_sgr_flag}";
  ASSERT_TRUE(tmux.WaitFor([&] {
    return tmux.Query({"display-message", "-p", "-t", "t", flags}) == "0 0 1 1\n";
  }));
  std::string tty = tmux.Query({"display-message", "-p", "-t", "t", "#{pane_tty}"});
  tty.pop_back();
  std::string stty_path = tmux.dir() + "/stopped";
  kill(tmux.ChildPid(), SIGTSTP);
  EXPECT_TRUE(tmux.WaitFor([&] {
    return tmux.Query({"display-message", "-p", "-t", "t", flags}) == "1 1 0 0\n";
  }));
  RunProgramTo({"stty", "-a", "-F", tty}, stty_path);
  EXPECT_EQ(ReadWhole(stty_path), ReadWhole(tmux.dir() + "/before"));
  tmux.Run({"clear-history", "-t", "t"});
  tmux.Run({"send-keys", "-t", "t", "-R"});  // wipe the pane: the redraw must bring it back
  kill(tmux.ChildPid(), SIGCONT);
  EXPECT_TRUE(tmux.WaitFor([&] {
    return tmux.Query({"display-message", "-p", "-t", "t", flags}) == "0 0 1 1\n";
  }));
  // The next refresh (a mouse report makes one) draws the whole screen anew.
  tmux.Run({"send-keys", "-t", "t", "-l", "\x1b[<0;2;2M"});
  EXPECT_TRUE(tmux.WaitFor([&] {
    return tmux.Query({"capture-pane", "-p", "-t", "t"}).find("Blinking yellow on blue") !=
           std::string::npos;
  }));
  tmux.Run({"send-keys", "-t", "t", "q"});
  ASSERT_TRUE(tmux.WaitForFile("done"));
  EXPECT_EQ(ReadWhole(tmux.dir() + "/done"), "exit 0");
  EXPECT_EQ(ReadWhole(tmux.dir() + "/after"), ReadWhole(tmux.dir() + "/before"));
}

// Keeps the screen as it stood at the first wait of the countdown.
class CountdownSnapshot : public Display {
 public:
  explicit CountdownSnapshot(const Screen& screen) : screen_(screen) {}
  void Refresh(bool force) override {
    if (force && !taken && screen_.RowText(25).find("Press a key") != std::string::npos) {
      snapshot = screen_;
      taken = true;
    }
  }
  void Suspend() override {}
  void Resume() override {}
  void Finish() override {}
  Screen snapshot;
  bool taken = false;

 private:
  const Screen& screen_;
};

// The program itself on a real terminal: its usage screen (the pane with its frame, text and
// shadow, and the countdown bar on row 25) shows exactly what an in-process run of the same
// board has in its screen model, and a key ends the run with the terminal as it was.
TEST(TerminalTmux, TheProgramsUsageScreenMatchesTheModel) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  testing::FakePlatform fake;
  testing::InstallBoard(fake);
  Platform platform = fake.Get();
  CountdownSnapshot snapshot(fake.screen);
  platform.display = &snapshot;
  RunProgram(platform);
  ASSERT_TRUE(snapshot.taken) << "the in-process run never reached the countdown";

  Tmux tmux;
  tmux.Start({std::string(kProgramVariable) + "=" + ZELMOR_BINARY,
              "QUORVAN_DRIVES=C=" + fake.DriveC(), "QUORVAN=C:\\QUORVAN;NS"},
             fake.DriveC());
  std::vector<std::vector<Shown>> shown;
  ASSERT_TRUE(tmux.WaitFor([&] {
    shown = ParseCapture(tmux.Query({"capture-pane", "-p", "-e", "-N", "-t", "t"}));
    std::string bar;
    if (shown.size() >= 25)
      for (const Shown& cell : shown[24]) bar += cell.glyph;
    return bar.find("Press a key to continue") != std::string::npos;
  })) << tmux.Query({"capture-pane", "-p", "-t", "t"});
  int mismatches = 0;
  for (int r = 1; r <= 25; ++r) {
    ASSERT_GE(shown[r - 1].size(), 80u) << "row " << r;
    for (int c = r == 25 ? 4 : 1; c <= 80; ++c) {  // the running count aside
      const Cell& cell = snapshot.snapshot.At(r, c);
      const Shown& s = shown[r - 1][c - 1];
      std::string glyph;
      AppendCp437AsUtf8(cell.ch, &glyph);
      bool same = s.glyph == glyph && s.fg == AnsiOf(cell.fg) && s.bg == AnsiOf(cell.bg) &&
                  s.blink == cell.blink;
      if (!same && ++mismatches <= 10)
        ADD_FAILURE() << "cell " << r << "," << c << ": model '" << glyph << "' " << int(cell.fg)
                      << "/" << int(cell.bg) << ", tmux '" << s.glyph << "' " << s.fg << "/"
                      << s.bg;
    }
  }
  EXPECT_EQ(mismatches, 0);
  tmux.Run({"send-keys", "-t", "t", "x"});
  ASSERT_TRUE(tmux.WaitForFile("done"));
  EXPECT_EQ(ReadWhole(tmux.dir() + "/done"), "exit 0");
  EXPECT_EQ(ReadWhole(tmux.dir() + "/after"), ReadWhole(tmux.dir() + "/before"));
  EXPECT_EQ(tmux.Query({"display-message", "-p", "-t", "t",
                        "#{cursor_flag} #{wrap_flag} #{mouse_standard_flag} #{mouse_sgr_flag}"}),
            "1 1 0 0\n");
}

TEST(TerminalTmux, ASmallTerminalGetsOneClearLineAndTheRunGoesOn) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  testing::TempDir empty;  // no package here: the run stops at once, not configured
  Tmux tmux;
  tmux.Start({std::string(kProgramVariable) + "=" + ZELMOR_BINARY, "PATH=/usr/bin:/bin"},
             empty.path(), 70, 20);
  ASSERT_TRUE(tmux.WaitForFile("done"));
  EXPECT_EQ(ReadWhole(tmux.dir() + "/done"), "exit 0");
  std::string shown = tmux.Query({"capture-pane", "-p", "-J", "-t", "t"});
  EXPECT_NE(shown.find("Quorvandix NOT Configured.  Exiting..."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Zelmor: this terminal is 70 x 20; the screen is 80 x 25 and did not fit."),
            std::string::npos)
      << shown;
  EXPECT_EQ(ReadWhole(tmux.dir() + "/after"), ReadWhole(tmux.dir() + "/before"));
}

}  // namespace
}  // namespace zelmor

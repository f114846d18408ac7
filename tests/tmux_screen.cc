#include "tmux_screen.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace zelmor::testing {

namespace {

constexpr auto kPatience = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// Runs "$@", writes its status to the file $0, and reads the terminal until it goes away.
constexpr char kWrapper[] = "\"$@\"; echo $? > \"$0\"; while read -r line; do :; done";

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs argv with standard output into output_path (standard error discarded); the wait
// status, or -1 when it could not be started.
int RunTo(const std::vector<std::string>& argv, const std::string& output_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The PC colour of a terminal colour number in ANSI order (red before blue).
int PcColorOf(int ansi) {
  static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (ansi & 8) | kPc[ansi & 7];
}

void ApplySgr(std::string_view parameters, ShownCell& pen) {
  std::vector<int> values;
  size_t start = 0;
  while (start <= parameters.size()) {
    size_t end = parameters.find_first_of(";:", start);
    if (end == std::string_view::npos) end = parameters.size();
    int value = 0;
    for (char c : parameters.substr(start, end - start))
      if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
    values.push_back(value);
    start = end + 1;
  }
  for (size_t k = 0; k < values.size(); ++k) {
    const int v = values[k];
    if (v == 0) {
      pen = ShownCell{};
    } else if (v == 5) {
      pen.blink = true;
    } else if (v == 25) {
      pen.blink = false;
    } else if (v >= 30 && v <= 37) {
      pen.fg = PcColorOf(v - 30);
    } else if (v == 39) {
      pen.fg = -1;
    } else if (v >= 40 && v <= 47) {
      pen.bg = PcColorOf(v - 40);
    } else if (v == 49) {
      pen.bg = -1;
    } else if (v >= 90 && v <= 97) {
      pen.fg = PcColorOf(v - 90 + 8);
    } else if (v >= 100 && v <= 107) {
      pen.bg = PcColorOf(v - 100 + 8);
    } else if ((v == 38 || v == 48) && k + 2 < values.size() && values[k + 1] == 5) {
      const int n = values[k + 2];
      (v == 38 ? pen.fg : pen.bg) = n < 16 ? PcColorOf(n) : 100 + n;  // 100+: not a PC colour
      k += 2;
    }
  }
}

}  // namespace

const ShownCell& PaneShot::At(int row, int column) const {
  static const ShownCell kBlank;
  if (row < 1 || row > rows() || column < 1) return kBlank;
  const auto& cells = rows_[static_cast<size_t>(row - 1)];
  if (column > static_cast<int>(cells.size())) return kBlank;
  return cells[static_cast<size_t>(column - 1)];
}

std::string PaneShot::Glyphs(int row, int first, int last) const {
  std::string text;
  for (int c = first; c <= last; ++c) text += At(row, c).glyph;
  return text;
}

std::string PaneShot::Letters(int row, const std::function<char(const ShownCell&)>& letter_of,
                              int first, int last) const {
  std::string letters;
  for (int c = first; c <= last; ++c) letters += letter_of(At(row, c));
  return letters;
}

bool PaneShot::Contains(std::string_view text) const {
  for (int r = 1; r <= rows(); ++r)
    if (Glyphs(r).find(text) != std::string::npos) return true;
  return false;
}

std::string PaneShot::Dump() const {
  std::string all;
  for (int r = 1; r <= rows(); ++r) all += Glyphs(r) + "\n";
  return all;
}

PaneShot ParsePaneCapture(std::string_view text) {
  std::vector<std::vector<ShownCell>> rows(1);
  ShownCell pen;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      rows.emplace_back();
      ++i;
    } else if (b == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
      if (end < text.size() && text[end] == 'm') ApplySgr(text.substr(i + 2, end - i - 2), pen);
      i = end + 1;
    } else {
      const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      ShownCell cell = pen;
      cell.glyph = std::string(text.substr(i, length));
      rows.back().push_back(std::move(cell));
      i += length;
    }
  }
  if (rows.back().empty()) rows.pop_back();  // after the last line end
  return PaneShot(std::move(rows));
}

TmuxScreen::TmuxScreen() {
  static int counter = 0;
  socket_ = "zelmor-h5-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  std::ofstream(dir_.path() + "/tmux.conf") << "set -g status off\n";
}

TmuxScreen::~TmuxScreen() {
  if (started_) Tmux({"kill-server"});
}

bool TmuxScreen::Available() { return RunTo({"tmux", "-V"}, "/dev/null") == 0; }

std::string TmuxScreen::Tmux(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> argv = {"tmux", "-u", "-L", socket_, "-f", dir_.path() + "/tmux.conf"};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string output = dir_.path() + "/answer";
  const int rc = RunTo(argv, output);
  if (status != nullptr) *status = rc;
  return ReadWholeFile(output);
}

bool TmuxScreen::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& cwd, int columns, int rows) {
  std::vector<std::string> args = {
      "new-session",        "-d", "-s", "t", "-x", std::to_string(columns), "-y",
      std::to_string(rows), "-c", cwd};
  // env -i: the program sees only the variables given. The shell runs it from its argument
  // vector (nothing of it is parsed), writes its exit status to a file and then keeps the
  // terminal open, reading it until the session ends, so that the program's last screen
  // stays as it left it. (A pane whose program ends could lose its exit status: tmux may
  // miss the child's end while it runs a helper of its own when the terminal closes.)
  args.insert(args.end(), {"/usr/bin/env", "-i"});
  args.insert(args.end(), env.begin(), env.end());
  args.insert(args.end(), {"/bin/sh", "-c", kWrapper, dir_.path() + "/status"});
  args.insert(args.end(), argv.begin(), argv.end());
  int status = -1;
  Tmux(args, &status);
  started_ = true;
  return status == 0;
}

PaneShot TmuxScreen::Capture() {
  return ParsePaneCapture(Tmux({"capture-pane", "-p", "-e", "-N", "-t", "t"}));
}

bool TmuxScreen::WaitForScreen(const std::function<bool(const PaneShot&)>& condition,
                               PaneShot* shot) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    PaneShot now = Capture();
    const bool held = condition(now);
    if (shot != nullptr) *shot = std::move(now);
    if (held) return true;
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

void TmuxScreen::SendKeys(const std::string& literal) {
  Tmux({"send-keys", "-t", "t", "-l", literal});
}

std::string TmuxScreen::Format(const std::string& format) {
  std::string answer = Tmux({"display-message", "-p", "-t", "t", format});
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

std::optional<int> TmuxScreen::ExitStatus() {
  // The wrapper writes the status and a line end in one write: a file without its line end
  // is still being written.
  const std::string status = ReadWholeFile(dir_.path() + "/status");
  if (status.empty() || status.back() != '\n') return std::nullopt;
  return std::stoi(status);
}

std::optional<int> TmuxScreen::WaitForExit() {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    if (auto status = ExitStatus()) return status;
    if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace zelmor::testing

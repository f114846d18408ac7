// The platform of a real run: the POSIX files and services, and either the terminal (renderer,
// raw keys, mouse reports, bell) or, when standard output is not a terminal, headless output.
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_write.h"
#include "host/posix/files_posix.h"
#include "host/posix/host_posix.h"
#include "host/posix/journal_folder_posix.h"
#include "platform/host_memory.h"
#include "platform/host_platform.h"
#include "platform/standard_error.h"
#include "platform/text_platform.h"
#include "screen/headless.h"
#include "screen/terminal.h"

namespace zelmor {

namespace {

// The top of the stack as the process started (for the stack left in the memory report).
uintptr_t g_stack_top = 0;

// A "Name:   1234 kB" figure of a /proc file, in bytes; 0 when it is not there.
uint64_t ProcFigure(const char* path, std::string_view name) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, name.size(), name) != 0 || line.size() <= name.size() ||
        line[name.size()] != ':')
      continue;
    std::istringstream fields(line.substr(name.size() + 1));
    uint64_t value = 0;
    std::string unit;
    fields >> value >> unit;
    return unit == "kB" ? value * 1024 : value;
  }
  return 0;
}

uint64_t FreeMemory() {
  uint64_t available = ProcFigure("/proc/meminfo", "MemAvailable");
  if (available != 0) return available;
  struct sysinfo info {};
  if (sysinfo(&info) == 0) return static_cast<uint64_t>(info.freeram) * info.mem_unit;
  return 0;
}

uint64_t LimitLeft(int resource, uint64_t used, uint64_t otherwise) {
  struct rlimit limit {};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return otherwise;
  uint64_t cap = static_cast<uint64_t>(limit.rlim_cur);
  return cap > used ? cap - used : 0;
}

}  // namespace

Platform::Memory HostMemoryReport() {
  Platform::Memory memory;
  memory.free_memory = FreeMemory();
  uint64_t data = ProcFigure("/proc/self/status", "VmData");
  memory.string_space =
      std::min(LimitLeft(RLIMIT_DATA, data, memory.free_memory), memory.free_memory);
  volatile char here = 0;
  uintptr_t now = reinterpret_cast<uintptr_t>(&here);
  uint64_t depth = g_stack_top > now ? g_stack_top - now : 0;
  memory.stack_left = LimitLeft(RLIMIT_STACK, depth, memory.free_memory);
  return memory;
}

namespace {

std::string CurrentDirectory() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string("/") : cwd.string();
}

// A line for standard error as this terminal (or log) takes it.
std::string StandardErrorLine(const std::string& line) {
  static const bool terminal = isatty(STDERR_FILENO) == 1;
  static const bool utf8 = LocaleIsUtf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"));
  return ForStandardError(line, terminal, utf8);
}

// What both programs take from the host alike: the files through the drive map of
// QUORVAN_DRIVES (its problems reported on standard error), the environment and the arguments.
struct HostFilesAndEnvironment {
  HostFilesAndEnvironment(int argc, char** argv, char** envp) : cwd(CurrentDirectory()) {
    std::string problems;
    const char* drives = getenv("QUORVAN_DRIVES");
    std::vector<DriveMapping> map =
        UsableDrives(ParseDriveMap(drives != nullptr ? drives : "", &problems), &problems);
    std::istringstream lines(problems);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) WriteHostLine(STDERR_FILENO, StandardErrorLine(line));

    const bool mapped = !map.empty();
    files = std::make_unique<PosixFileSystem>(std::move(map), cwd, HostFoldersFromEnvironment());
    if (mapped && files->current_drive() == 0)
      WriteHostLine(STDERR_FILENO, StandardErrorLine(CurrentDirectoryOnNoDriveLine(cwd)));
    std::vector<std::string> entries, args;
    for (char** e = envp; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    environment = std::make_unique<PosixEnvironment>(std::move(entries), std::move(args));
  }

  std::string cwd;
  std::unique_ptr<PosixFileSystem> files;
  std::unique_ptr<PosixEnvironment> environment;
};

class PosixHostPlatform : public HostPlatform {
 public:
  // headless: plain output even on a terminal, and keys from standard input's bytes.
  PosixHostPlatform(int argc, char** argv, char** envp, bool headless = false)
      : host_(argc, argv, envp) {
    host_.files->SetDiagnostic([this](const std::string& line) { Diagnostic(line); });
    bool input_terminal = !headless && isatty(STDIN_FILENO) == 1;
    bool output_terminal = !headless && isatty(STDOUT_FILENO) == 1;
    stderr_is_terminal_ = isatty(STDERR_FILENO) == 1;
    utf8_locale_ = LocaleIsUtf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"));
    if (input_terminal) {
      // The mouse reports come on the terminal's input, asked for on its output.
      bool mouse = output_terminal && TerminalHasXtermMouse(getenv("TERM"));
      terminal_input_ = std::make_unique<TerminalInput>(STDIN_FILENO, mouse);
      keyboard_ = terminal_input_.get();
      mouse_ = terminal_input_.get();
      mouse_requested_ = mouse;
    } else {
      byte_keyboard_ = std::make_unique<ByteKeyboard>(STDIN_FILENO);
      keyboard_ = byte_keyboard_.get();
      no_mouse_ = std::make_unique<NoMouse>();
      mouse_ = no_mouse_.get();
    }
    if (output_terminal) {
      int rows = Screen::kRows, columns = Screen::kColumns;
      struct winsize size {};
      if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
      }
      if (rows < Screen::kRows || columns < Screen::kColumns) {
        small_terminal_line_ = "Zelmor: this terminal is " + std::to_string(columns) + " x " +
                               std::to_string(rows) + "; the screen is 80 x 25 and did not fit.";
      }
      terminal_display_ = std::make_unique<TerminalDisplay>(screen_, clock_, STDOUT_FILENO,
                                                            utf8_locale_, rows, columns);
      display_ = terminal_display_.get();
      speaker_ = std::make_unique<TerminalSpeaker>(STDOUT_FILENO);
    } else {
      headless_display_ = std::make_unique<HeadlessDisplay>(screen_, STDOUT_FILENO);
      display_ = headless_display_.get();
      speaker_ = std::make_unique<SilentSpeaker>();
    }
    const char* path = getenv("PATH");
    programs_ =
        std::make_unique<PosixProgramRunner>(host_.cwd, path != nullptr ? path : "", display_);

    terminal_session::Options options;
    options.input_fd = input_terminal ? STDIN_FILENO : -1;
    options.output_fd = output_terminal ? STDOUT_FILENO : -1;
    options.mouse = mouse_requested_;
    terminal_session::Begin(options);
    // With no terminal at all (cron, a timer, a pipe) a signal ends the pass at a record
    // boundary, with its journal and its line; on a terminal (even one a program is given as
    // plain output) Ctrl-C ends the run at once, as before.
    if (isatty(STDIN_FILENO) != 1 && isatty(STDOUT_FILENO) != 1) {
      stop_requests_.Install();
      stop_requests_installed_ = true;
    }
    // On the terminal itself the first frame would wipe the line at once: it waits for the end.
    if (!small_terminal_line_.empty()) Diagnostic(small_terminal_line_);
  }

  ~PosixHostPlatform() override { Restore(); }

  Platform Get() override {
    Platform p;
    p.files = host_.files.get();
    p.environment = host_.environment.get();
    p.programs = programs_.get();
    p.clock = &clock_;
    p.speaker = speaker_.get();
    p.keyboard = keyboard_;
    p.mouse = mouse_;
    p.screen = &screen_;
    p.display = display_;
    p.journal_folders = &journal_folders_;
    p.stop_requests = stop_requests_installed_ ? &stop_requests_ : nullptr;
    p.memory_report = &HostMemoryReport;
    p.diagnostic = [this](const std::string& line) { Diagnostic(line); };
    return p;
  }

  void Restore() override {
    terminal_session::End();
    for (const std::string& line : held_diagnostics_) WriteHostLine(STDERR_FILENO, line);
    held_diagnostics_.clear();
  }

 private:
  // A line on standard error would tear the screen while the terminal shows it: such lines
  // wait until the terminal is given back.
  void Diagnostic(const std::string& text) {
    const std::string line = StandardErrorLine(text);
    if (stderr_is_terminal_ && terminal_display_ != nullptr && terminal_session::Active()) {
      held_diagnostics_.push_back(line);
    } else {
      WriteHostLine(STDERR_FILENO, line);
    }
  }

  HostFilesAndEnvironment host_;
  Screen screen_;
  PosixClock clock_;
  PosixJournalFolders journal_folders_;
  PosixStopRequests stop_requests_;
  bool stop_requests_installed_ = false;
  std::unique_ptr<PosixProgramRunner> programs_;
  std::unique_ptr<TerminalInput> terminal_input_;
  std::unique_ptr<ByteKeyboard> byte_keyboard_;
  std::unique_ptr<NoMouse> no_mouse_;
  std::unique_ptr<TerminalDisplay> terminal_display_;
  std::unique_ptr<HeadlessDisplay> headless_display_;
  std::unique_ptr<Speaker> speaker_;
  Keyboard* keyboard_ = nullptr;
  MouseDriver* mouse_ = nullptr;
  Display* display_ = nullptr;
  bool mouse_requested_ = false;
  bool stderr_is_terminal_ = false;
  bool utf8_locale_ = false;
  std::string small_terminal_line_;
  std::vector<std::string> held_diagnostics_;
};

}  // namespace

std::unique_ptr<HostPlatform> MakeHostPlatform(int argc, char** argv, char** envp) {
  volatile char here = 0;
  g_stack_top = reinterpret_cast<uintptr_t>(&here);
  return std::make_unique<PosixHostPlatform>(argc, argv, envp);
}

std::unique_ptr<HostPlatform> MakeHeadlessHostPlatform(int argc, char** argv, char** envp) {
  volatile char here = 0;
  g_stack_top = reinterpret_cast<uintptr_t>(&here);
  return std::make_unique<PosixHostPlatform>(argc, argv, envp, true);
}

std::unique_ptr<HostPlatform> MakeTextHostPlatform(int argc, char** argv, char** envp) {
  volatile char here = 0;
  g_stack_top = reinterpret_cast<uintptr_t>(&here);
  HostFilesAndEnvironment host(argc, argv, envp);
  auto diagnostic = [](const std::string& line) {
    WriteHostLine(STDERR_FILENO, StandardErrorLine(line));
  };
  host.files->SetDiagnostic(diagnostic);
  return std::make_unique<TextPlatform>(std::move(host.files), std::move(host.environment),
                                        std::make_unique<PosixClock>(), STDOUT_FILENO, diagnostic);
}

int WriteHostLine(int fd, std::string line) {
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  return WriteScreenText(fd, line);
}

}  // namespace zelmor

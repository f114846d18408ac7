// The platform of a real run on Windows: the Windows files and services, and either the
// console (the VT renderer on Windows 10 and later, the cell renderer before; console input
// events; Beep) or, without a console, headless output.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_write.h"
#include "host/win32/files_win32.h"
#include "host/win32/host_win32.h"
#include "host/win32/journal_folder_win32.h"
#include "host/win32/terminal_win32.h"
#include "host/win32/win32_text.h"
#include "platform/host_memory.h"
#include "platform/host_platform.h"
#include "platform/standard_error.h"
#include "platform/text_platform.h"
#include "screen/headless.h"
#include "screen/terminal.h"

namespace zelmor {

namespace {

bool IsConsole(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

std::string Variable(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return "";
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return WideToUtf8(value);
}

// A line on standard error: on a console with its control bytes as "?" and in the console's own
// Unicode (the line is UTF-8, and a console would read its bytes in its code page); to a file or
// a pipe, the bytes as they are.
void WriteErrorLine(std::string line) {
  static const bool console = IsConsole(_fileno(stderr));
  while (!line.empty() && line.back() == '\n') line.pop_back();
  if (console) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
    const std::wstring wide = Utf8ToWide(ForStandardError(line, true, true) + "\r\n");
    DWORD written = 0;
    if (WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) return;
  }
  WriteHostLine(_fileno(stderr), line);
}

}  // namespace

Platform::Memory HostMemoryReport() {
  Platform::Memory memory;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    memory.free_memory = status.ullAvailPhys;
    memory.string_space = std::min<uint64_t>(status.ullAvailVirtual, status.ullAvailPhys);
  }
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  volatile char here = 0;
  uintptr_t now = reinterpret_cast<uintptr_t>(&here);
  memory.stack_left = now > low ? now - low : 0;
  return memory;
}

namespace {

std::string HostCurrentDirectory() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string("C:\\") : WideToUtf8(cwd.wstring());
}

}  // namespace

namespace {

// What both programs take from the host alike: the files through the drive map of
// QUORVAN_DRIVES (its problems reported on standard error), the environment and the arguments.
struct HostFilesAndEnvironment {
  HostFilesAndEnvironment(int argc, char** argv)
      : cwd(HostCurrentDirectory()), environment(Win32Environment::FromProcess(argc, argv)) {
    std::string problems;
    std::vector<DriveMapping> map = ParseDriveMap(Variable(L"QUORVAN_DRIVES"), &problems);
    std::istringstream lines(problems);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) WriteErrorLine(line);
    const bool mapped = !map.empty();
    files = std::make_unique<Win32FileSystem>(std::move(map), cwd);
    if (mapped && files->current_drive() == 0) WriteErrorLine(CurrentDirectoryOnNoDriveLine(cwd));
  }

  std::string cwd;
  Win32Environment environment;
  std::unique_ptr<Win32FileSystem> files;
};

class Win32HostPlatform : public HostPlatform {
 public:
  // headless: plain output even on a console, and keys from standard input's bytes.
  Win32HostPlatform(int argc, char** argv, bool headless = false) : host_(argc, argv) {
    host_.files->SetDiagnostic([this](const std::string& line) { Diagnostic(line); });
    const std::string& cwd = host_.cwd;

    const int in = _fileno(stdin), out = _fileno(stdout), err = _fileno(stderr);
    bool input_console = !headless && IsConsole(in);
    bool output_console = !headless && IsConsole(out);
    stderr_is_console_ = IsConsole(err);
    if (input_console) {
      terminal_input_ = std::make_unique<TerminalInput>(in, true);
      keyboard_ = terminal_input_.get();
      mouse_ = terminal_input_.get();
    } else {
      byte_keyboard_ = std::make_unique<ByteKeyboard>(in);
      keyboard_ = byte_keyboard_.get();
      no_mouse_ = std::make_unique<NoMouse>();
      mouse_ = no_mouse_.get();
    }
    if (output_console) {
      HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(out));
      CONSOLE_SCREEN_BUFFER_INFO info{};
      int rows = Screen::kRows, columns = Screen::kColumns;
      if (GetConsoleScreenBufferInfo(h, &info)) {
        rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        columns = info.srWindow.Right - info.srWindow.Left + 1;
      }
      if (rows < Screen::kRows || columns < Screen::kColumns) {
        small_console_line_ = "Zelmor: this console is " + std::to_string(columns) + " x " +
                              std::to_string(rows) + "; the screen is 80 x 25 and did not fit.";
      }
      if (ConsoleTakesVtSequences(out)) {
        terminal_display_ =
            std::make_unique<TerminalDisplay>(screen_, clock_, out, true, rows, columns);
        display_ = terminal_display_.get();
      } else {
        cell_display_ = std::make_unique<ConsoleCellDisplay>(screen_, clock_, out);
        display_ = cell_display_.get();
      }
      speaker_ = std::make_unique<TerminalSpeaker>(out);
    } else {
      // The final screen's text goes out as the bytes a POSIX host writes (LF line ends).
      _setmode(out, _O_BINARY);
      headless_display_ = std::make_unique<HeadlessDisplay>(screen_, out);
      display_ = headless_display_.get();
      speaker_ = std::make_unique<SilentSpeaker>();
    }
    programs_ = std::make_unique<Win32ProgramRunner>(cwd, Variable(L"PATH"), Variable(L"PATHEXT"),
                                                     display_);
    terminal_session::Options options;
    options.input_fd = input_console ? in : -1;
    options.output_fd = output_console ? out : -1;
    options.mouse = input_console;
    terminal_session::Begin(options);
    if (!IsConsole(in) && !IsConsole(out)) {
      stop_requests_.Install();
      stop_requests_installed_ = true;
    }
    if (!small_console_line_.empty()) Diagnostic(small_console_line_);
  }

  ~Win32HostPlatform() override { Restore(); }

  Platform Get() override {
    Platform p;
    p.files = host_.files.get();
    p.environment = &host_.environment;
    p.programs = programs_.get();
    p.clock = &clock_;
    p.speaker = speaker_.get();
    p.keyboard = keyboard_;
    p.mouse = mouse_;
    p.screen = &screen_;
    p.display = display_;
    p.stop_requests = stop_requests_installed_ ? &stop_requests_ : nullptr;
    p.journal_folders = &journal_folders_;
    p.memory_report = &HostMemoryReport;
    p.diagnostic = [this](const std::string& line) { Diagnostic(line); };
    return p;
  }

  void Restore() override {
    terminal_session::End();
    for (const std::string& line : held_diagnostics_) WriteErrorLine(line);
    held_diagnostics_.clear();
  }

 private:
  // A line on standard error would tear the screen while the console shows it: such lines
  // wait until the console is given back.
  void Diagnostic(const std::string& line) {
    if (stderr_is_console_ && (terminal_display_ || cell_display_) && terminal_session::Active()) {
      held_diagnostics_.push_back(line);
    } else {
      WriteErrorLine(line);
    }
  }

  HostFilesAndEnvironment host_;
  Screen screen_;
  Win32Clock clock_;
  Win32StopRequests stop_requests_;
  bool stop_requests_installed_ = false;
  Win32JournalFolders journal_folders_;
  std::unique_ptr<Win32ProgramRunner> programs_;
  std::unique_ptr<TerminalInput> terminal_input_;
  std::unique_ptr<ByteKeyboard> byte_keyboard_;
  std::unique_ptr<NoMouse> no_mouse_;
  std::unique_ptr<TerminalDisplay> terminal_display_;
  std::unique_ptr<ConsoleCellDisplay> cell_display_;
  std::unique_ptr<HeadlessDisplay> headless_display_;
  std::unique_ptr<Speaker> speaker_;
  Keyboard* keyboard_ = nullptr;
  MouseDriver* mouse_ = nullptr;
  Display* display_ = nullptr;
  bool stderr_is_console_ = false;
  std::string small_console_line_;
  std::vector<std::string> held_diagnostics_;
};

}  // namespace

std::unique_ptr<HostPlatform> MakeTextHostPlatform(int argc, char** argv, char**) {
  // The text goes out as the bytes a POSIX host writes (LF line ends).
  _setmode(_fileno(stdout), _O_BINARY);
  HostFilesAndEnvironment host(argc, argv);
  auto diagnostic = [](const std::string& line) { WriteErrorLine(line); };
  host.files->SetDiagnostic(diagnostic);
  return std::make_unique<TextPlatform>(
      std::move(host.files), std::make_unique<Win32Environment>(std::move(host.environment)),
      std::make_unique<Win32Clock>(), _fileno(stdout), diagnostic);
}

std::unique_ptr<HostPlatform> MakeHostPlatform(int argc, char** argv, char**) {
  return std::make_unique<Win32HostPlatform>(argc, argv);
}

std::unique_ptr<HostPlatform> MakeHeadlessHostPlatform(int argc, char** argv, char**) {
  return std::make_unique<Win32HostPlatform>(argc, argv, true);
}

int WriteHostLine(int fd, std::string line) {
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  return WriteScreenText(fd, line);
}

}  // namespace zelmor

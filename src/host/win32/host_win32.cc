// The host's environment (Unicode, as CP437), the command tail, the monotonic clock and the
// program runner on Windows (found in the current folder and along PATH with PATHEXT, started
// with CreateProcessW and a command line quoted for the C runtime, never through cmd.exe).
#include "host/win32/host_win32.h"

#include <windows.h>
// After windows.h, whose definitions it uses.
#include <shellapi.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <utility>

#include "host/win32/win32_text.h"
#include "host/windows_quoting.h"
#include "text/ascii.h"
#include "text/cp437.h"

namespace zelmor {

namespace {

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '\\' || dir.back() == '/') return dir + name;
  return dir + "\\" + name;
}

bool IsProgramFile(const std::string& path) {
  DWORD a = GetFileAttributesW(Utf8ToWide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string Extension(const std::string& name) {
  size_t dot = name.find_last_of('.');
  size_t sep = name.find_last_of("\\/");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  return name.substr(dot);
}

// A batch file is a script for cmd.exe, which would read the arguments a second time.
bool IsBatchFile(const std::string& path) {
  std::string ext = Extension(path);
  return EqualIgnoringAsciiCase(ext, ".bat") || EqualIgnoringAsciiCase(ext, ".cmd");
}

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> items;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(';', pos);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(pos, end - pos);
    pos = end + 1;
    if (!item.empty() && item.front() == '"' && item.back() == '"' && item.size() >= 2)
      item = item.substr(1, item.size() - 2);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

std::string AnsiToUtf8(const char* text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return WideToUtf8(wide);
}

}  // namespace

Win32Environment Win32Environment::FromProcess(int argc, char** argv) {
  std::vector<std::string> entries, args;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
      // "=C:=C:\BBS" and the like are the per-drive folders of cmd.exe, not variables.
      if (*p != L'=') entries.push_back(WideToUtf8(p));
    }
    FreeEnvironmentStringsW(block);
  }
  // The arguments are the ones main hands on (it may have taken its own options out, as
  // zelmor-preview takes --csv), as on every host. Each is taken in its Unicode form when it is
  // one of the C runtime's own (found by its address), else read in the ANSI code page.
  std::vector<std::string> unicode;
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    if (count == __argc)
      for (int i = 0; i < count; ++i) unicode.push_back(WideToUtf8(wide[i]));
    LocalFree(wide);
  }
  for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
    std::string arg;
    for (int own = 1; own < static_cast<int>(unicode.size()); ++own) {
      if (__argv[own] == argv[i]) {
        arg = unicode[static_cast<size_t>(own)];
        break;
      }
    }
    if (arg.empty()) arg = AnsiToUtf8(argv[i]);
    args.push_back(std::move(arg));
  }
  return Win32Environment(std::move(entries), std::move(args));
}

uint64_t Win32Clock::Micros() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart / frequency) * 1000000u +
         static_cast<uint64_t>((now.QuadPart % frequency) * 1000000 / frequency);
}

void Win32Clock::Sleep(uint64_t micros) {
  DWORD ms = static_cast<DWORD>(std::min<uint64_t>((micros + 999) / 1000, 0x7FFFFFFF));
  ::Sleep(ms);
}

Win32ProgramRunner::Win32ProgramRunner(std::string current_directory, std::string host_path,
                                       std::string path_ext, Display* display)
    : current_directory_(std::move(current_directory)),
      host_path_(std::move(host_path)),
      display_(display) {
  if (path_ext.empty()) path_ext = ".COM;.EXE;.BAT;.CMD";
  for (const std::string& ext : SplitList(path_ext))
    if (!IsBatchFile("x" + ext)) extensions_.push_back(ext);
}

std::string Win32ProgramRunner::Find(const std::string& name,
                                     std::vector<std::string>* searched) const {
  auto in_folder = [&](const std::string& dir) -> std::string {
    std::string base = JoinPath(dir, name);
    if (!Extension(name).empty()) {
      if (!IsBatchFile(base) && IsProgramFile(base)) return base;
    }
    for (const std::string& ext : extensions_)
      if (IsProgramFile(base + ext)) return base + ext;
    return "";
  };
  if (name.find_first_of("\\/:") != std::string::npos) {
    // A host path names the program itself; a relative one starts at the current folder.
    bool absolute =
        name.front() == '\\' || name.front() == '/' || (name.size() >= 2 && name[1] == ':');
    std::string dir = absolute ? "" : current_directory_;
    if (searched != nullptr) searched->push_back(absolute ? name : JoinPath(dir, name));
    return in_folder(dir);
  }
  if (searched != nullptr) searched->push_back(current_directory_);
  std::string found = in_folder(current_directory_);
  for (const std::string& dir : SplitList(host_path_)) {
    if (!found.empty()) break;
    if (searched != nullptr) searched->push_back(dir);
    found = in_folder(dir);
  }
  return found;
}

// Why a start failed, in the host's words, for the log's line.
static std::string StartFailureReason(DWORD error) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = n > 0 ? WideToUtf8(std::wstring(text, n)) : "";
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
    reason.pop_back();
  if (reason.empty()) reason = "Windows error " + std::to_string(error);
  return reason;
}

bool SetProcessVariable(const std::string& name, const std::string& value) {
  // The C runtime's copy and the process's own, which the host layer reads.
  const bool runtime = _putenv_s(name.c_str(), value.c_str()) == 0;
  return SetEnvironmentVariableW(Utf8ToWide(name).c_str(), Utf8ToWide(value).c_str()) && runtime;
}

SpawnResult Win32ProgramRunner::Locate(const std::string& name) {
  SpawnResult result;
  if (!SpawnArgumentsPassable({name}, &result)) return result;
  result.program = Find(name, &result.searched);
  if (result.program.empty()) {
    result.kind = SpawnResult::Kind::kNotFound;
  } else {
    result.searched.clear();
  }
  return result;
}

SpawnResult Win32ProgramRunner::Run(const std::vector<std::string>& argv) {
  SpawnResult result;
  if (!SpawnArgumentsPassable(argv, &result)) return result;
  std::string program = Find(argv[0], &result.searched);
  if (program.empty()) {
    result.kind = SpawnResult::Kind::kNotFound;
    return result;
  }
  result.searched.clear();
  result.program = program;

  // The program gets the arguments the POSIX host would pass, each CP437 byte as its character.
  std::vector<std::string> host_args;
  host_args.push_back(program);
  for (size_t i = 1; i < argv.size(); ++i) host_args.push_back(WideToUtf8(Cp437ToWide(argv[i])));
  std::wstring command_line = Utf8ToWide(WindowsCommandLine(host_args));
  std::wstring application = Utf8ToWide(program);
  std::wstring folder = Utf8ToWide(current_directory_);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (display_ != nullptr) display_->Suspend();
  BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT, nullptr,
                                folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  if (!started) {
    DWORD error = GetLastError();
    result.reason = StartFailureReason(error);
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) {
      result.kind = SpawnResult::Kind::kNoMemory;
    } else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      result.kind = SpawnResult::Kind::kNotFound;
    } else {
      result.kind = SpawnResult::Kind::kFailed;
    }
  } else {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) {
      result.exit_code = static_cast<int>(code);
    } else {
      result.kind = SpawnResult::Kind::kFailed;
      result.reason = StartFailureReason(GetLastError());
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (display_ != nullptr) display_->Resume();
  return result;
}

}  // namespace zelmor

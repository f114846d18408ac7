// The hand-off's host side on Windows: the folder's names opened without following a reparse
// point, ReadDirectoryChangesW on it, the pass started with CreateProcessW and its output in a
// temporary file, the console's Ctrl-C, Ctrl-Break and close turned into a stop.
#include <windows.h>

#include <ctime>
#include <random>
#include <string>

#include "host/handoff_host.h"
#include "host/win32/win32_text.h"
#include "host/windows_quoting.h"

namespace zelmor {
namespace {

std::string Why(const std::string& what, DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = text != nullptr ? WideToUtf8(text) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) {
    words.pop_back();
  }
  return what + ": " + words;
}

int64_t UnixSeconds(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<int64_t>((value.QuadPart - 116444736000000000ull) / 10000000ull);
}

volatile LONG stop_code = 0;
HANDLE stop_event = nullptr;

BOOL WINAPI OnConsoleStop(DWORD kind) {
  const LONG code = kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT ? 130 : 143;
  InterlockedCompareExchange(&stop_code, code, 0);
  if (stop_event != nullptr) SetEvent(stop_event);
  return TRUE;
}

// Every host side holds the file it serves with a shared lock far past its end, which no read
// meets; another host side's exclusive try tells whether it is held.
constexpr DWORD kHoldOffsetHigh = 0x40000000;

class Win32Hold : public FileHold {
 public:
  explicit Win32Hold(HANDLE handle) : handle_(handle) {}
  ~Win32Hold() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

class Win32HandOffFolder : public HandOffFolder {
 public:
  Win32HandOffFolder(std::string path, HANDLE watch)
      : path_(std::move(path)), wide_(Utf8ToWide(path_)), watch_(watch) {
    if (!wide_.empty() && wide_.back() != L'\\' && wide_.back() != L'/') wide_ += L'\\';
    if (watch_ != INVALID_HANDLE_VALUE) {
      changed_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      watching_ = Issue();
    }
  }
  ~Win32HandOffFolder() override {
    if (watch_ != INVALID_HANDLE_VALUE) {
      CancelIoEx(watch_, &overlapped_);
      CloseHandle(watch_);
    }
    if (changed_ != nullptr) CloseHandle(changed_);
  }

  const std::string& path() const override { return path_; }

  bool List(size_t limit, std::vector<FolderEntry>* entries, std::string* why) override {
    entries->clear();
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileExW((wide_ + L"*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return true;
      *why = Why("cannot read the folder", error);
      return false;
    }
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      FolderEntry entry;
      entry.name = WideToUtf8(name);
      entry.written = UnixSeconds(found.ftLastWriteTime);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        entry.kind = FolderEntry::Kind::kLink;
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = FolderEntry::Kind::kFolder;
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        entry.kind = FolderEntry::Kind::kOther;
      }
      entries->push_back(std::move(entry));
    } while (entries->size() < limit && FindNextFileW(find, &found));
    FindClose(find);
    return true;
  }

  Moved Rename(const std::string& from, const std::string& to, std::string* why) override {
    if (MoveFileExW(Full(from).c_str(), Full(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
      return Moved::kDone;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Moved::kGone;
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Moved::kTaken;
    *why = Why("cannot rename", error);
    return Moved::kFailed;
  }

  bool ReadPlain(const std::string& name, size_t limit, std::string* bytes,
                 std::string* why) override {
    bytes->clear();
    HANDLE file = OpenShared(name);
    if (file == INVALID_HANDLE_VALUE) {
      *why = Why("cannot open it", GetLastError());
      return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      CloseHandle(file);
      *why = "it is not a plain file";
      return false;
    }
    bytes->resize(limit + 1);
    DWORD got = 0;
    const bool read =
        ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!read) {
      *why = Why("cannot read it", error);
      return false;
    }
    bytes->resize(got);
    return true;
  }

  Moved Place(const std::string& name, std::string_view bytes, bool replace,
              std::string* why) override {
    std::random_device random;
    std::wstring fresh;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 8 && file == INVALID_HANDLE_VALUE; ++attempt) {
      fresh = wide_ + L".zelmor-event." + std::to_wstring(GetCurrentProcessId()) + L"." +
              std::to_wstring(random());
      file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
      *why = Why("cannot create a file", GetLastError());
      return Moved::kFailed;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(file);
    if (!ok) *why = Why("cannot write", GetLastError());
    CloseHandle(file);
    if (ok) {
      const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
      if (MoveFileExW(fresh.c_str(), Full(name).c_str(), flags)) return Moved::kDone;
      const DWORD error = GetLastError();
      DeleteFileW(fresh.c_str());
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Moved::kTaken;
      *why = Why("cannot rename", error);
      return Moved::kFailed;
    }
    DeleteFileW(fresh.c_str());
    return Moved::kFailed;
  }

  bool Remove(const std::string& name) override { return DeleteFileW(Full(name).c_str()); }

  bool RemoveFolder(const std::string& name) override {
    const std::wstring path = Full(name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return false;
    }
    return RemoveDirectoryW(path.c_str());
  }

  std::unique_ptr<FileHold> Hold(const std::string& name) override {
    HANDLE file = OpenShared(name);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    OVERLAPPED at = {};
    at.OffsetHigh = kHoldOffsetHigh;
    if (!LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      CloseHandle(file);
      return nullptr;
    }
    return std::make_unique<Win32Hold>(file);
  }

  bool HeldElsewhere(const std::string& name) override {
    HANDLE file = OpenShared(name);
    if (file == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED at = {};
    at.OffsetHigh = kHoldOffsetHigh;
    const bool free =
        LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    if (free) UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
    return !free;
  }

  bool WaitForChange(int milliseconds) override {
    if (StopRequested() != 0) return true;
    HANDLE events[2] = {stop_event, changed_};
    const DWORD count = watching_ ? 2 : 1;
    const DWORD woke =
        WaitForMultipleObjects(count, events, FALSE, static_cast<DWORD>(milliseconds));
    if (watching_ && woke == WAIT_OBJECT_0 + 1) {
      // The changes only say that something changed: the folder is read anew in any case.
      DWORD got = 0;
      GetOverlappedResult(watch_, &overlapped_, &got, FALSE);
      watching_ = Issue();
    }
    return watching_ || watch_ == INVALID_HANDLE_VALUE;
  }

 private:
  std::wstring Full(const std::string& name) const { return wide_ + Utf8ToWide(name); }

  // A file of the folder for reading, sharing everything (a rename or delete included), the
  // link itself where there is one.
  HANDLE OpenShared(const std::string& name) const {
    return CreateFileW(Full(name).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  }

  bool Issue() {
    ResetEvent(changed_);
    overlapped_ = {};
    overlapped_.hEvent = changed_;
    return ReadDirectoryChangesW(watch_, changes_, sizeof changes_, FALSE,
                                 FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                     FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE,
                                 nullptr, &overlapped_, nullptr);
  }

  std::string path_;
  std::wstring wide_;
  HANDLE watch_;
  HANDLE changed_ = nullptr;
  OVERLAPPED overlapped_ = {};
  alignas(DWORD) char changes_[8192];
  bool watching_ = false;
};

}  // namespace

std::unique_ptr<HandOffFolder> OpenHandOffFolder(const std::string& host_path, bool watch,
                                                 std::string* why) {
  const std::wstring wide = Utf8ToWide(host_path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *why = "the folder " + host_path + " is missing";
    return nullptr;
  }
  // The folder lies in the board, which the board's accounts can write: a link or junction in
  // its place is not followed.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *why = "the folder " + host_path + " is a link or junction: not used";
    return nullptr;
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (watch) {
    // The watch stands before the folder is first read, so no request slips in between.
    handle = CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      *why = Why("cannot watch the folder " + host_path, GetLastError());
      return nullptr;
    }
  }
  return std::make_unique<Win32HandOffFolder>(host_path, handle);
}

int64_t HostNow() { return static_cast<int64_t>(std::time(nullptr)); }

std::string HostTimestamp(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local;
  localtime_s(&local, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

PassRun RunPassProgram(const std::string& program, const std::vector<std::string>& argv) {
  PassRun run;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  wchar_t name[MAX_PATH + 1];
  if (length == 0 || GetTempFileNameW(folder, L"zev", 0, name) == 0) {
    run.why = Why("cannot make a file for its output", GetLastError());
    return run;
  }
  HANDLE out = CreateFileW(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) {
    run.why = Why("cannot make a file for its output", GetLastError());
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    return run;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  std::wstring line = Utf8ToWide(WindowsCommandLine(argv));
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(Utf8ToWide(program).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    run.why = Why("cannot start " + program, GetLastError());
    CloseHandle(out);
    CloseHandle(in);
    return run;
  }
  CloseHandle(in);
  CloseHandle(process.hThread);
  run.started = true;
  // A stop asked for meanwhile does not end the wait: the pass ends first.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  run.exit_code = static_cast<int>(code & 0xff);
  SetFilePointer(out, 0, nullptr, FILE_BEGIN);
  char block[65536];
  DWORD got = 0;
  while (ReadFile(out, block, sizeof block, &got, nullptr) && got > 0)
    run.output.append(block, got);
  CloseHandle(out);
  // The pass's lines end in CR LF on Windows: the log and the reply take LF.
  std::string lines;
  for (char c : run.output) {
    if (c != '\r') lines += c;
  }
  run.output = lines;
  return run;
}

std::string FindPassProgram(const std::string& name) {
  const std::string file = name + ".exe";
  wchar_t self[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  if (n > 0 && n <= MAX_PATH) {
    std::wstring folder(self, n);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    const std::wstring beside = folder + Utf8ToWide(file);
    const DWORD attributes = GetFileAttributesW(beside.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return WideToUtf8(beside);
    }
  }
  wchar_t path[32768];
  const DWORD got = GetEnvironmentVariableW(L"PATH", path, 32768);
  if (got == 0 || got >= 32768) return "";
  const std::wstring folders(path, got);
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(L';', start);
    if (end == std::wstring::npos) end = folders.size();
    std::wstring folder = folders.substr(start, end - start);
    // Only absolute folders (a drive or a share): any other would be the current directory's.
    const bool absolute =
        (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
        folder.rfind(L"\\\\", 0) == 0;
    if (absolute) {
      if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
      const std::wstring candidate = folder + Utf8ToWide(file);
      const DWORD attributes = GetFileAttributesW(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return WideToUtf8(candidate);
      }
    }
    start = end + 1;
  }
  return "";
}

void SetHostEnvironmentVariable(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(Utf8ToWide(name).c_str(), Utf8ToWide(value).c_str());
}

void InstallStopRequest() {
  if (stop_event == nullptr) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleStop, TRUE);
}

int StopRequested() { return static_cast<int>(stop_code); }

}  // namespace zelmor

// The host's files on Windows. Outline: host folder spellings (drive roots, UNC shares); DOS
// path resolution (drive forms, both separators, names matched without case by Windows itself,
// CP437 names as Unicode); the open that stays beneath the drive's root; the open file with
// its buffered text lines and LockFileEx record locks; the sharing guard as a deny-read-write
// share mode; the probes.
#include "platform/files_win32.h"

#include <windows.h>

#include <cwchar>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/ascii.h"
#include "platform/dos_error_win32.h"
#include "platform/text_file.h"
#include "platform/win32_text.h"

namespace zelmor {

namespace {

// ---------------------------------------------------------------------------------------------
// Host folders

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A Windows path's root ("D:\" or "\\server\share") and the components below it; a path
// without a root keeps an empty one.
struct HostPath {
  std::string root;
  std::vector<std::string> parts;
};

std::vector<std::string> SplitComponents(std::string_view rest) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < rest.size();) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    if (i > start) parts.emplace_back(rest.substr(start, i - start));
  }
  return parts;
}

HostPath SplitHostPath(std::string_view path) {
  HostPath out;
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
    out.root = std::string(1, UpperAscii(path[0])) + ":\\";
    out.parts = SplitComponents(path.substr(2));
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::vector<std::string> parts = SplitComponents(path);
    // The server and the share name make the root of a UNC path.
    out.root = "\\\\";
    for (size_t i = 0; i < parts.size() && i < 2; ++i) out.root += (i ? "\\" : "") + parts[i];
    if (parts.size() > 2) out.parts.assign(parts.begin() + 2, parts.end());
  } else {
    out.parts = SplitComponents(path);
  }
  return out;
}

std::string JoinHostPath(const std::string& root, const std::vector<std::string>& parts) {
  std::string out = root;
  for (const std::string& p : parts) {
    if (!out.empty() && out.back() != '\\') out.push_back('\\');
    out += p;
  }
  return out;
}

bool SameName(const std::string& a, const std::string& b) {
  std::wstring wa = Utf8ToWide(a), wb = Utf8ToWide(b);
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

// The components of path below root, when root holds path (names compared without case, as
// Windows compares them).
std::optional<std::vector<std::string>> Below(const HostPath& path, const HostPath& root) {
  if (!SameName(path.root, root.root) || root.parts.size() > path.parts.size()) return std::nullopt;
  for (size_t i = 0; i < root.parts.size(); ++i) {
    if (!SameName(path.parts[i], root.parts[i])) return std::nullopt;
  }
  return std::vector<std::string>(path.parts.begin() + static_cast<long>(root.parts.size()),
                                  path.parts.end());
}

// Characters DOS does not take in a name. A colon would also name a stream of the file on
// NTFS, and the wildcards match several files.
bool IsBadNameComponent(std::string_view name) {
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|')
      return true;
  }
  return false;
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Utf8ToWide(path).c_str()); }

// The path Windows reaches through every link and junction, in its "\\?\" form; empty when
// the host cannot say.
std::wstring FinalPath(HANDLE handle) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(handle, out.data(), static_cast<DWORD>(out.size()),
                                        FILE_NAME_NORMALIZED);
    if (n == 0) return {};
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n + 1);
  }
}

std::wstring FinalPathOf(const std::string& folder) {
  HANDLE h = CreateFileW(Utf8ToWide(folder).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring out = FinalPath(h);
  CloseHandle(h);
  return out;
}

// True when the opened file lies beneath the folder whose final path is root.
bool IsBeneath(HANDLE handle, const std::wstring& root) {
  if (root.empty()) return true;  // the host cannot tell: nothing to compare with
  std::wstring path = FinalPath(handle);
  if (path.empty()) return true;
  std::wstring prefix = root;
  if (prefix.back() != L'\\') prefix.push_back(L'\\');
  return path.size() > prefix.size() &&
         CompareStringOrdinal(path.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// ---------------------------------------------------------------------------------------------
// An open file

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

// A read or write on an open file that Windows refuses for access (the open granted it) is
// another process's record lock over the range, as a locked range refuses it: 70, retried.
DosError TransferFailure(DWORD error, const char* call, const std::string& path) {
  DosError e = WindowsError(error, call, path);
  if (error == ERROR_ACCESS_DENIED) e.code = dos::kPermissionDenied;
  return e;
}

constexpr uint64_t kMaxOffset = 0x7FFFFFFFFFFFFFFFull;

class Win32File : public TextFile {
 public:
  Win32File(HANDLE handle, std::string path, bool append)
      : TextFile(std::move(path)), handle_(handle), append_(append) {}
  ~Win32File() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    *got = 0;
    if (DosError e = CheckOpen()) return e;
    if (offset > kMaxOffset - n) return BadArgument("ReadFile");
    char* out = static_cast<char*>(buffer);
    while (*got < n) {
      size_t step = 0;
      if (DosError e = ReadSome(offset + *got, out + *got, n - *got, &step)) return e;
      if (step == 0) break;
      *got += step;
    }
    return DosError::Ok();
  }

  DosError WriteAt(uint64_t offset, const void* buffer, size_t n) override {
    if (DosError e = CheckOpen()) return e;
    // An append-only handle puts the bytes at the end whatever the offset.
    if (append_) return BadArgument("WriteFile (append mode)");
    if (offset > kMaxOffset - n) return BadArgument("WriteFile");
    ForgetTextBuffer();
    return WriteFully(static_cast<const char*>(buffer), n, offset);
  }

  DosError Length(uint64_t* length) override {
    *length = 0;
    if (DosError e = CheckOpen()) return e;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size)) return WindowsError(GetLastError(), "GetFileSizeEx", path_);
    *length = static_cast<uint64_t>(size.QuadPart);
    return DosError::Ok();
  }

  // The bytes go to the end of the file, all of them or an error.
  DosError Write(std::string_view bytes) override {
    if (DosError e = CheckOpen()) return e;
    ForgetTextBuffer();
    if (append_) return WriteFully(bytes.data(), bytes.size(), kAtTheEnd);
    uint64_t end = 0;
    if (DosError e = Length(&end)) return e;
    return WriteFully(bytes.data(), bytes.size(), end);
  }

  // The record lock other nodes see: an exclusive LockFileEx range, never waited for.
  DosError LockRange(uint64_t offset, uint64_t length) override {
    if (DosError e = CheckRange(offset, length, "LockFileEx")) return e;
    OVERLAPPED ov = At(offset);
    if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   static_cast<DWORD>(length & 0xFFFFFFFFu), static_cast<DWORD>(length >> 32), &ov))
      return DosError::Ok();
    DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) error = ERROR_LOCK_VIOLATION;
    return WindowsError(error, "LockFileEx", path_);
  }

  DosError UnlockRange(uint64_t offset, uint64_t length) override {
    if (DosError e = CheckRange(offset, length, "UnlockFileEx")) return e;
    OVERLAPPED ov = At(offset);
    if (UnlockFileEx(handle_, 0, static_cast<DWORD>(length & 0xFFFFFFFFu),
                     static_cast<DWORD>(length >> 32), &ov))
      return DosError::Ok();
    // A range that holds no lock of ours is unlocked already, as on the other hosts (Windows
    // says so with ERROR_NOT_LOCKED, wine with ERROR_LOCK_VIOLATION).
    DWORD error = GetLastError();
    if (error == ERROR_NOT_LOCKED || error == ERROR_LOCK_VIOLATION) return DosError::Ok();
    return WindowsError(error, "UnlockFileEx", path_);
  }

  DosError Close() override {
    if (DosError e = CheckOpen()) return e;
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return WindowsError(GetLastError(), "CloseHandle", path_);
    return DosError::Ok();
  }

 protected:
  DosError CheckOpen() const override {
    if (handle_ == INVALID_HANDLE_VALUE)
      return DosError{dos::kBadFileNameOrNumber, ERROR_INVALID_HANDLE, "closed file", path_};
    return DosError::Ok();
  }

  DosError ReadSome(uint64_t offset, char* buffer, size_t n, size_t* got) override {
    *got = 0;
    OVERLAPPED ov = At(offset);
    DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(handle_, buffer, want, &read, &ov)) {
      DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) return DosError::Ok();
      return TransferFailure(error, "ReadFile", path_);
    }
    *got = read;
    return DosError::Ok();
  }

 private:
  static constexpr uint64_t kAtTheEnd = ~0ull;

  DosError BadArgument(const char* call) const {
    return DosError{dos::kIllegalFunctionCall, ERROR_INVALID_PARAMETER, call, path_};
  }

  DosError CheckRange(uint64_t offset, uint64_t length, const char* call) const {
    if (DosError e = CheckOpen()) return e;
    // A length of 0 locks nothing; a range past the largest offset is no range.
    if (length == 0 || offset > kMaxOffset - length) return BadArgument(call);
    return DosError::Ok();
  }

  // Writes all n bytes at offset (kAtTheEnd: at the end of an append handle); a short write is
  // completed, one that makes no progress is a full disk.
  DosError WriteFully(const char* data, size_t n, uint64_t offset) {
    size_t done = 0;
    while (done < n) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
      DWORD written = 0;
      BOOL ok;
      if (offset == kAtTheEnd) {
        ok = WriteFile(handle_, data + done, want, &written, nullptr);
      } else {
        OVERLAPPED ov = At(offset + done);
        ok = WriteFile(handle_, data + done, want, &written, &ov);
      }
      if (!ok) return TransferFailure(GetLastError(), "WriteFile", path_);
      if (written == 0) return WindowsError(ERROR_DISK_FULL, "WriteFile", path_);
      done += written;
    }
    return DosError::Ok();
  }

  HANDLE handle_;
  bool append_;
};

// ---------------------------------------------------------------------------------------------
// Sharing guards: a deny-read-write share mode that still lets the file be deleted (it is
// removed while held). Held files are counted by path, so a second guard of this process on
// the same file shares the first one's handle.

struct GuardRegistry {
  std::mutex mutex;
  std::map<std::wstring, std::pair<HANDLE, int>> files;  // upper-cased path: handle, holders
};
GuardRegistry& Guards() {
  static GuardRegistry registry;
  return registry;
}

std::wstring GuardKey(const std::string& path) {
  std::wstring key = Utf8ToWide(path);
  CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

class Win32SharingGuard : public SharingGuard {
 public:
  explicit Win32SharingGuard(std::wstring key) : key_(std::move(key)) {}
  ~Win32SharingGuard() override {
    GuardRegistry& g = Guards();
    std::lock_guard<std::mutex> hold(g.mutex);
    auto it = g.files.find(key_);
    if (it == g.files.end()) return;
    if (--it->second.second == 0) {
      CloseHandle(it->second.first);
      g.files.erase(it);
    }
  }

 private:
  std::wstring key_;
};

constexpr DWORD kDenyNone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The drive map's host folders

bool IsAbsoluteHostDirectory(std::string_view path) {
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) return true;
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

// "d:/bbs//c\" becomes "D:\bbs\c"; "\\server\share\nodes\" becomes "\\server\share\nodes".
std::string NormalizeHostDirectory(std::string_view path) {
  HostPath p = SplitHostPath(path);
  return JoinHostPath(p.root, p.parts);
}

// ---------------------------------------------------------------------------------------------
// The file system

Win32FileSystem::Win32FileSystem(std::vector<DriveMapping> drives, std::string current_directory)
    : drives_(std::move(drives)), current_directory_(std::move(current_directory)) {
  for (DriveMapping& d : drives_) {
    d.letter = UpperAscii(d.letter);
    d.host_root = NormalizeHostDirectory(d.host_root);
  }
  HostPath cwd = SplitHostPath(current_directory_);
  // The current drive is the mapped drive whose root holds the current directory; the deepest
  // root wins. With no map at all, the Windows drive of the current directory is the DOS drive
  // of its letter.
  current_root_ = cwd.root;
  current_below_ = cwd.parts;
  if (drives_.empty() && cwd.root.size() == 3 && cwd.root[1] == ':') current_drive_ = cwd.root[0];
  size_t best_depth = 0;
  for (const DriveMapping& d : drives_) {
    HostPath root = SplitHostPath(d.host_root);
    std::optional<std::vector<std::string>> below = Below(cwd, root);
    size_t depth = root.parts.size() + 1;
    if (below && depth > best_depth) {
      best_depth = depth;
      current_drive_ = d.letter;
      current_root_ = d.host_root;
      current_below_ = *below;
    }
  }
}

Win32FileSystem::~Win32FileSystem() = default;

DosError Win32FileSystem::Resolve(std::string_view dos_path, std::string* host_path) {
  std::string root;
  return ResolveBeneath(dos_path, host_path, &root);
}

DosError Win32FileSystem::ResolveBeneath(std::string_view dos_path, std::string* host_path,
                                         std::string* root_out) {
  host_path->clear();
  std::string shown(dos_path);
  if (dos_path.empty()) return DosError{dos::kBadFileName, 0, "resolve (empty name)", shown};
  if (dos_path.find('\0') != std::string_view::npos) {
    shown.resize(shown.find('\0'));
    return DosError{dos::kBadFileName, 0, "resolve (NUL in name)", shown};
  }

  std::string root;
  std::vector<std::string> parts;
  std::string_view rest = dos_path;
  if (dos_path.size() >= 2 && dos_path[1] == ':' && IsLetter(dos_path[0])) {
    char letter = UpperAscii(dos_path[0]);
    std::string drive_root;
    for (const DriveMapping& d : drives_) {
      if (d.letter == letter) drive_root = d.host_root;
    }
    // With no map at all a drive letter is the Windows drive of that letter.
    if (drives_.empty()) drive_root = std::string(1, letter) + ":\\";
    if (drive_root.empty()) {
      return DosError{dos::kDeviceUnavailable, 0, "resolve (unmapped drive)", shown};
    }
    rest = dos_path.substr(2);
    if (!rest.empty() && IsSeparator(rest.front())) {
      root = drive_root;
    } else if (letter == current_drive_) {
      root = current_root_;
      parts = current_below_;
    } else {
      root = drive_root;
    }
  } else if (IsSeparator(dos_path.front())) {
    root = current_root_;  // the current drive's root
  } else {
    root = current_root_;
    parts = current_below_;
  }
  *root_out = root;

  std::vector<std::string> components = SplitComponents(rest);
  DWORD attributes = Attributes(root);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *host_path = root;
    return DosError{dos::kPathNotFound, static_cast<int>(GetLastError()),
                    "GetFileAttributesW (drive root)", root};
  }
  for (size_t k = 0; k < components.size(); ++k) {
    const std::string& c = components[k];
    if (c == ".") continue;
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();  // never above the drive's root
      continue;
    }
    if (IsBadNameComponent(c)) {
      *host_path = JoinHostPath(root, parts);
      return DosError{dos::kBadFileName, ERROR_INVALID_NAME, "resolve (bad name)", shown};
    }
    parts.push_back(WideToUtf8(Cp437ToWide(c)));
    if (k + 1 == components.size()) break;
    std::string step = JoinHostPath(root, parts);
    attributes = Attributes(step);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      *host_path = step;
      return DosError{dos::kPathNotFound, static_cast<int>(GetLastError()),
                      "resolve (missing directory)", step};
    }
  }
  *host_path = JoinHostPath(root, parts);
  return DosError::Ok();
}

// Opens a resolved path; a file that a link or junction has led out of the drive's root is
// refused, as the board's files may be written by others. Only disk files and character
// devices are taken: a pipe would make reads wait.
DosError Win32FileSystem::OpenBeneath(const std::string& path, const std::string& root,
                                      unsigned long access, unsigned long share,
                                      unsigned long disposition, void** handle_out) {
  HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), access, share, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return WindowsError(GetLastError(), "CreateFileW", path);
  DWORD type = GetFileType(h);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
    CloseHandle(h);
    return DosError{dos::kPathFileAccessError, 0, "CreateFileW (not a file)", path};
  }
  if (type == FILE_TYPE_DISK && !IsBeneath(h, FinalPathOf(root))) {
    CloseHandle(h);
    return DosError{dos::kPathFileAccessError, ERROR_ACCESS_DENIED,
                    "CreateFileW (outside the drive)", path};
  }
  *handle_out = h;
  return DosError::Ok();
}

DosError Win32FileSystem::Open(std::string_view dos_path, OpenMode mode, Access access,
                               std::unique_ptr<File>* file) {
  file->reset();
  std::string path, root;
  if (DosError e = ResolveBeneath(dos_path, &path, &root)) return e;
  DWORD rights = 0;
  switch (access) {
    case Access::kRead:
      rights = GENERIC_READ;
      break;
    case Access::kWrite:
      rights = GENERIC_WRITE;
      break;
    case Access::kReadWrite:
      rights = GENERIC_READ | GENERIC_WRITE;
      break;
  }
  DWORD disposition = OPEN_EXISTING;
  if (mode == OpenMode::kAppend) {
    // Appending writes, always at the end; a read-only request still opens for writing.
    rights = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE |
             (access == Access::kReadWrite ? GENERIC_READ : 0);
    disposition = OPEN_ALWAYS;
  }
  void* handle = nullptr;
  if (DosError e = OpenBeneath(path, root, rights, kDenyNone, disposition, &handle)) return e;
  *file = std::make_unique<Win32File>(static_cast<HANDLE>(handle), path, mode == OpenMode::kAppend);
  return DosError::Ok();
}

DosError Win32FileSystem::Delete(std::string_view dos_path) {
  std::string path;
  if (DosError e = Resolve(dos_path, &path)) return e;
  // Windows itself refuses a read-only file (75) and a file held without delete sharing (70).
  if (!DeleteFileW(Utf8ToWide(path).c_str()))
    return WindowsError(GetLastError(), "DeleteFileW", path);
  return DosError::Ok();
}

DosError Win32FileSystem::AcquireSharingGuard(std::string_view dos_path,
                                              std::unique_ptr<SharingGuard>* guard) {
  guard->reset();
  std::string path, root;
  if (DosError e = ResolveBeneath(dos_path, &path, &root)) return e;
  std::wstring key = GuardKey(path);
  GuardRegistry& g = Guards();
  std::lock_guard<std::mutex> hold(g.mutex);
  auto it = g.files.find(key);
  if (it != g.files.end()) {
    ++it->second.second;  // already held here: the first handle serves both
  } else {
    void* handle = nullptr;
    if (DosError e = OpenBeneath(path, root, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                                 OPEN_ALWAYS, &handle))
      return e;
    g.files[key] = {static_cast<HANDLE>(handle), 1};
  }
  *guard = std::make_unique<Win32SharingGuard>(key);
  return DosError::Ok();
}

bool Win32FileSystem::CanOpenForReading(std::string_view dos_path) {
  std::unique_ptr<File> file;
  if (Open(dos_path, OpenMode::kBinary, Access::kRead, &file)) return false;
  file->Close();
  return true;
}

// Every Windows file system that holds a board offers LockFileEx.
bool Win32FileSystem::ByteRangeLockingAvailable() { return true; }

// A UNC path, or a drive letter that Windows reports as remote (a mapped network drive).
bool Win32FileSystem::CurrentDirectoryOnNetwork() {
  HostPath cwd = SplitHostPath(current_directory_);
  if (cwd.root.rfind("\\\\", 0) == 0) return true;
  if (cwd.root.empty()) return false;
  return GetDriveTypeW(Utf8ToWide(cwd.root).c_str()) == DRIVE_REMOTE;
}

}  // namespace zelmor

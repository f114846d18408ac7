// The host's files on Windows. Outline: host folder spellings (drive roots, UNC shares); DOS
// path resolution (drive forms, both separators, names matched without case by Windows itself,
// CP437 names as Unicode); the open that stays beneath the drive's root; the open file with
// its buffered text lines and LockFileEx record locks; the sharing guard as a deny-read-write
// share mode; the probes.
#include "host/win32/files_win32.h"

#include <windows.h>

#include <cwchar>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "host/host_write.h"
#include "host/still_named.h"
#include "host/text_file.h"
#include "host/win32/dos_error_win32.h"
#include "host/win32/final_path_win32.h"
#include "host/win32/name_watch_win32.h"
#include "host/win32/win32_text.h"
#include "text/ascii.h"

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

HostPath SplitWindowsPath(std::string_view path) {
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

std::string JoinWindowsPath(const std::string& root, const std::vector<std::string>& parts) {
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

std::wstring FinalPathOf(const std::string& folder) {
  HANDLE h = CreateFileW(Utf8ToWide(folder).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring out = FinalPath(h);
  CloseHandle(h);
  return out;
}

// True when a final path lies in the folder whose final path is root (or is that folder).
bool IsWithin(const std::wstring& path, const std::wstring& root) {
  if (root.empty() || path.empty()) return true;  // the host cannot tell: nothing to compare
  std::wstring prefix = root;
  if (prefix.back() != L'\\') prefix.push_back(L'\\');
  std::wstring folder = path;
  if (folder.back() != L'\\') folder.push_back(L'\\');
  return folder.size() >= prefix.size() &&
         CompareStringOrdinal(folder.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// The folders a file's path passes through, from its root down to the file's own folder.
std::vector<std::string> FoldersOnPath(const std::string& path) {
  HostPath p = SplitWindowsPath(path);
  std::vector<std::string> folders;
  if (p.root.empty() || p.parts.empty()) return folders;
  folders.push_back(p.root.back() == '\\' ? p.root : p.root + "\\");
  std::vector<std::string> above;
  for (size_t i = 0; i + 1 < p.parts.size(); ++i) {
    above.push_back(p.parts[i]);
    folders.push_back(JoinWindowsPath(p.root, above));
  }
  return folders;
}

std::string ParentOf(const std::string& path) {
  size_t sep = path.find_last_of('\\');
  return sep == std::string::npos ? path : path.substr(0, sep == 2 ? 3 : sep);
}

// ---------------------------------------------------------------------------------------------
// An open file

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
    // An appending file takes its bytes at the end only, as on the other hosts.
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

  // The bytes go to the end of the file, all of them or an error; a write that fails part way
  // (a full disk) takes back what it wrote, so no half line is left for the next one to join.
  DosError Write(std::string_view bytes) override {
    if (DosError e = CheckOpen()) return e;
    ForgetTextBuffer();
    uint64_t start = 0;
    if (DosError e = Length(&start)) return e;
    size_t done = 0;
    DosError e = WriteFully(bytes.data(), bytes.size(), append_ ? kAtTheEnd : start, &done);
    if (e && done > 0) TakeBack(start, done);
    return e;
  }

  // Whether the path still names this file: 53 when another process deleted it (it is only
  // pending deletion while open, or has no name left) or put another file in its place. The
  // file's own state comes from its handle; the name is looked up (an open) only at the first
  // check and after a name on the path changed, as the watch of its folders tells.
  DosError CheckStillNamed() override {
    uint64_t length = 0;
    return CheckStillNamedLength(&length);
  }
  DosError CheckStillNamedLength(uint64_t* length) override {
    *length = 0;
    if (DosError e = CheckOpen()) return e;
    if (still_named_ == nullptr)
      still_named_ = std::make_unique<StillNamedCheck>(WatchNamesOnPath(FoldersOnPath(path_)));
    DosError e = still_named_->Check([&](OpenFileState* state) { return LookAtFile(state); },
                                     [&] { return LookUpName(); }, length);
    if (e && e.path.empty()) e.path = path_;
    return e;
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
  // The offset that makes WriteFile write at the end of the file.
  static constexpr uint64_t kAtTheEnd = 0xFFFFFFFFFFFFFFFFull;

  DosError BadArgument(const char* call) const {
    return DosError{dos::kIllegalFunctionCall, ERROR_INVALID_PARAMETER, call, path_};
  }

  DosError CheckRange(uint64_t offset, uint64_t length, const char* call) const {
    if (DosError e = CheckOpen()) return e;
    // A length of 0 locks nothing; a range past the largest offset is no range.
    if (length == 0 || offset > kMaxOffset - length) return BadArgument(call);
    return DosError::Ok();
  }

  // Writes all n bytes at offset (kAtTheEnd: each piece at the end of the file, as Windows puts
  // it there whatever another node appended); a short write is completed, one that makes no
  // progress is a full disk. *written (when given) receives the count that was written.
  DosError WriteFully(const char* data, size_t n, uint64_t offset, size_t* written_out = nullptr) {
    size_t done = 0;
    DosError result;
    while (done < n) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
      DWORD written = 0;
      OVERLAPPED ov = offset == kAtTheEnd ? At(kAtTheEnd) : At(offset + done);
      if (!WriteFile(handle_, data + done, want, &written, &ov)) {
        result = TransferFailure(GetLastError(), "WriteFile", path_);
        break;
      }
      if (written == 0) {
        result = WindowsError(ERROR_DISK_FULL, "WriteFile", path_);
        break;
      }
      done += written;
    }
    if (written_out != nullptr) *written_out = done;
    return result;
  }

  // Cuts the file back to where a failed write began, when the file still ends with the bytes
  // it wrote there (another node may have appended since: then its bytes stay).
  void TakeBack(uint64_t start, size_t done) {
    uint64_t end = 0;
    if (Length(&end) || end != start + done) return;
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(start);
    SetFileInformationByHandle(handle_, FileEndOfFileInfo, &info, sizeof info);
  }

  DosError LookAtFile(OpenFileState* state) {
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(handle_, FileStandardInfo, &standard, sizeof standard))
      return WindowsError(GetLastError(), "GetFileInformationByHandleEx", path_);
    state->gone = standard.DeletePending || standard.NumberOfLinks == 0;
    state->length = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    return DosError::Ok();
  }

  // The path opened again and its file compared with this one.
  DosError LookUpName() {
    BY_HANDLE_FILE_INFORMATION open_file{}, named{};
    if (!GetFileInformationByHandle(handle_, &open_file))
      return WindowsError(GetLastError(), "GetFileInformationByHandle", path_);
    HANDLE h = CreateFileW(Utf8ToWide(path_).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
          error == ERROR_ACCESS_DENIED)
        return DosError{dos::kFileNotFound, static_cast<int>(error),
                        "CreateFileW (the open file's name is gone)", path_};
      return WindowsError(error, "CreateFileW", path_);
    }
    BOOL ok = GetFileInformationByHandle(h, &named);
    CloseHandle(h);
    if (!ok) return WindowsError(GetLastError(), "GetFileInformationByHandle", path_);
    if (named.dwVolumeSerialNumber != open_file.dwVolumeSerialNumber ||
        named.nFileIndexHigh != open_file.nFileIndexHigh ||
        named.nFileIndexLow != open_file.nFileIndexLow)
      return DosError{dos::kFileNotFound, ERROR_FILE_NOT_FOUND,
                      "another file has the open file's name", path_};
    return DosError::Ok();
  }

  HANDLE handle_;
  bool append_;
  std::unique_ptr<StillNamedCheck> still_named_;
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

constexpr DWORD kDenyNone = kShareAll;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The drive map's host folders

bool IsAbsoluteHostDirectory(std::string_view path) {
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) return true;
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

// "d:/bbs//c\" becomes "D:\bbs\c"; "\\server\share\nodes\" becomes "\\server\share\nodes".
std::string NormalizeHostDirectory(std::string_view path) {
  HostPath p = SplitWindowsPath(path);
  return JoinWindowsPath(p.root, p.parts);
}

// ---------------------------------------------------------------------------------------------
// The file system

std::vector<std::string> HostFoldersFromEnvironment(std::string_view, std::string_view) {
  return {};
}
std::vector<std::string> HostFoldersFromEnvironment() { return {}; }

Win32FileSystem::Win32FileSystem(std::vector<DriveMapping> drives, std::string current_directory,
                                 std::vector<std::string>)
    : current_directory_(std::move(current_directory)) {
  // With no map at all a drive letter is the Windows drive of that letter.
  if (drives.empty()) {
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      drives.push_back(DriveMapping{letter, std::string(1, letter) + ":\\"});
  }
  for (DriveMapping& d : drives) {
    d.letter = UpperAscii(d.letter);
    d.host_root = NormalizeHostDirectory(d.host_root);
  }
  // The current drive is the mapped drive whose root holds the current directory; the deepest
  // root wins. When none does, the current directory's own root (a Windows drive or a share)
  // stands for it.
  HostPath cwd = SplitWindowsPath(current_directory_);
  context_.current_root = cwd.root.empty() ? current_directory_ : cwd.root;
  context_.current_below = cwd.parts;
  size_t best_depth = 0;
  for (const DriveMapping& d : drives) {
    HostPath root = SplitWindowsPath(d.host_root);
    std::optional<std::vector<std::string>> below = Below(cwd, root);
    size_t depth = root.parts.size() + 1;
    if (below && depth > best_depth) {
      best_depth = depth;
      context_.current_drive = d.letter;
      context_.current_root = d.host_root;
      context_.current_below = *below;
    }
  }
  context_.drives = std::move(drives);
}

Win32FileSystem::~Win32FileSystem() = default;

void Win32FileSystem::SetDiagnostic(std::function<void(const std::string&)> diagnostic) {
  diagnostic_ = std::move(diagnostic);
}

DosError Win32FileSystem::Resolve(std::string_view dos_path, std::string* host_path) {
  std::string root;
  return ResolveBeneath(dos_path, host_path, &root);
}

// The DOS path resolved as text (ResolveDosPath), in Windows' separators; names DOS does not take
// are refused, and every folder on the way must exist.
DosError Win32FileSystem::ResolveBeneath(std::string_view dos_path, std::string* host_path,
                                         std::string* root_out) {
  host_path->clear();
  ResolvedDosPath resolved;
  if (DosError e = ResolveDosPath(context_, dos_path, &resolved)) return e;
  const std::string root = NormalizeHostDirectory(resolved.root);
  *root_out = root;
  const std::string shown(dos_path);
  for (const std::string& name : resolved.below) {
    if (IsBadNameComponent(name)) {
      *host_path = root;
      return DosError{dos::kBadFileName, ERROR_INVALID_NAME, "resolve (bad name)", shown};
    }
  }
  DWORD attributes = Attributes(root);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *host_path = root;
    return DosError{dos::kPathNotFound, static_cast<int>(GetLastError()),
                    "GetFileAttributesW (drive root)", root};
  }
  std::vector<std::string> parts;
  for (size_t k = 0; k + 1 < resolved.below.size(); ++k) {
    parts.push_back(resolved.below[k]);
    std::string step = JoinWindowsPath(root, parts);
    attributes = Attributes(step);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      *host_path = step;
      return DosError{dos::kPathNotFound, static_cast<int>(GetLastError()),
                      "resolve (missing directory)", step};
    }
  }
  *host_path = JoinWindowsPath(root, resolved.below);
  return DosError::Ok();
}

// Opens a resolved path; a file that a link or junction has led out of the drive's folder is
// refused (75, named in one line unless quiet), as the board's files may be written by others,
// and a file is created only in a folder inside it, never through a link. Only disk files and
// character devices are taken: a pipe would make reads wait.
DosError Win32FileSystem::OpenBeneath(const std::string& path, const std::string& root,
                                      unsigned long access, unsigned long share,
                                      unsigned long disposition, void** handle_out, bool quiet) {
  const std::wstring wide = Utf8ToWide(path);
  const std::wstring root_final = FinalPathOf(root);
  auto refuse = [&](const std::string& line, const char* why) {
    if (!quiet) {
      if (diagnostic_)
        diagnostic_(line);
      else
        WriteAllToHost(2, line + "\n");
    }
    return DosError{dos::kPathFileAccessError, ERROR_ACCESS_DENIED, why, path};
  };
  HANDLE h = CreateFileW(wide.c_str(), access, share, nullptr,
                         disposition == OPEN_ALWAYS ? OPEN_EXISTING : disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && disposition == OPEN_ALWAYS &&
      GetLastError() == ERROR_FILE_NOT_FOUND) {
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
      return refuse("Refused to create " + path + ": a link is in its place; a file is never " +
                        "created through a link.",
                    "CreateFileW (a link to a missing file is not created)");
    const std::wstring folder = FinalPathOf(ParentOf(path));
    if (!IsWithin(folder, root_final))
      return refuse("Refused to create " + path + ": its folder leads outside the drive " +
                        "folders (to " + WideToUtf8(folder) + ").",
                    "CreateFileW (a link leads outside the drive folders)");
    h = CreateFileW(wide.c_str(), access, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return WindowsError(GetLastError(), "CreateFileW", path);
  DWORD type = GetFileType(h);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
    CloseHandle(h);
    return DosError{dos::kPathFileAccessError, 0, "CreateFileW (not a file)", path};
  }
  if (type == FILE_TYPE_DISK) {
    const std::wstring final_path = FinalPath(h);
    if (!IsWithin(final_path, root_final)) {
      CloseHandle(h);
      return refuse("Refused " + path + ": a link leads outside the drive folders (to " +
                        WideToUtf8(final_path) + ").",
                    "CreateFileW (a link leads outside the drive folders)");
    }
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
    rights = GENERIC_WRITE | (access == Access::kReadWrite ? GENERIC_READ : 0);
    disposition = OPEN_ALWAYS;
  }
  // A read-only file is refused to a writing open for every account, as DOS refuses it (a host
  // that lets an administrator write it anyway, as wine does as root, is not asked).
  if (access != Access::kRead || mode == OpenMode::kAppend) {
    DWORD attributes = Attributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
      return DosError{dos::kPathFileAccessError, ERROR_ACCESS_DENIED,
                      "CreateFileW (read-only file)", path};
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
  HostPath cwd = SplitWindowsPath(current_directory_);
  if (cwd.root.rfind("\\\\", 0) == 0) return true;
  if (cwd.root.empty()) return false;
  return GetDriveTypeW(Utf8ToWide(cwd.root).c_str()) == DRIVE_REMOTE;
}

}  // namespace zelmor

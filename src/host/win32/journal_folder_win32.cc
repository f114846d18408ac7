// The journal folder on a Windows host. The folder and its journals must belong to this account,
// the administrators or the system, and no other account may write them: a journal decides what
// undo writes into the users file, and the home directory it lives in is often writable by the
// board's accounts. Outline: the account and the access lists; the flush that waits for the
// disk on a thread of its own; the journal file; the folder; opening or making the folder.
#include "host/win32/journal_folder_win32.h"

#include <windows.h>
// After windows.h, whose definitions they use.
#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "host/dos_paths.h"
#include "host/win32/dos_error_win32.h"
#include "host/win32/final_path_win32.h"
#include "host/win32/win32_text.h"

namespace zelmor {

namespace {

// The byte whose lock says "a pass is writing this journal"; beyond any journal's length, so
// that it never covers what a reader reads.
constexpr uint64_t kHeldByte = 1ull << 62;

std::string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return {};
  std::string out = WideToUtf8(text);
  LocalFree(text);
  return out;
}

// A refusal: error 75 with EPERM, and the reason in words where the call's name would be, as on
// every host.
DosError Untrusted(const std::string& why, const std::string& path) {
  return DosError{dos::kPathFileAccessError, EPERM, why, path};
}

bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' ||
        c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
      return false;
  }
  return true;
}

// The access list a new folder (its entries passed on to what is made in it) or journal gets:
// this account, the system and the administrators, nothing inherited from the folder above.
class OwnAccess {
 public:
  explicit OwnAccess(bool folder) {
    const std::string me = CurrentAccount();
    if (me.empty()) return;
    const std::wstring flags = folder ? L"OICI" : L"";
    std::wstring sddl = L"D:P";
    for (const std::string& who : {me, std::string(kSystemAccount), std::string(kAdministrators)})
      sddl += L"(A;" + flags + L";FA;;;" + Utf8ToWide(who) + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor_, nullptr))
      descriptor_ = nullptr;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  ~OwnAccess() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  OwnAccess(const OwnAccess&) = delete;
  OwnAccess& operator=(const OwnAccess&) = delete;
  // Null when no such list could be made: nothing is made then.
  SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

DosError NoAccessList(const std::string& path) {
  return WindowsError(GetLastError(), "ConvertStringSecurityDescriptorToSecurityDescriptorW", path);
}

// True when the final path of a journal is a name directly in the folder's final path.
bool DirectlyIn(const std::wstring& file, const std::wstring& folder) {
  if (file.empty() || folder.empty()) return true;  // the host cannot tell: nothing to compare
  std::wstring prefix = folder;
  if (prefix.back() != L'\\') prefix.push_back(L'\\');
  return file.size() > prefix.size() &&
         CompareStringOrdinal(file.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL &&
         file.find(L'\\', prefix.size()) == std::wstring::npos;
}

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

// ---------------------------------------------------------------------------------------------
// The flush behind the pass: a thread that only flushes the journal when asked and says how it
// went, so the walk goes on meanwhile.

class BehindFlusher {
 public:
  // Null when no thread can be had.
  static std::unique_ptr<BehindFlusher> Start(HANDLE file) {
    std::unique_ptr<BehindFlusher> flusher(new BehindFlusher(file));
    if (flusher->go_ == nullptr || flusher->done_ == nullptr) return nullptr;
    flusher->thread_ = CreateThread(nullptr, 64 * 1024, &Serve, flusher.get(), 0, nullptr);
    if (flusher->thread_ == nullptr) return nullptr;
    return flusher;
  }

  ~BehindFlusher() {
    if (thread_ != nullptr) {
      Wait();
      stop_ = true;
      SetEvent(go_);
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
    }
    if (go_ != nullptr) CloseHandle(go_);
    if (done_ != nullptr) CloseHandle(done_);
  }

  // Waits for the flush under way, then starts the next one; the error of the one waited for.
  DWORD Next() {
    if (DWORD error = Wait()) return error;
    pending_ = true;
    SetEvent(go_);
    return 0;
  }

  // Waits for the flush under way; its error.
  DWORD Wait() {
    if (!pending_) return 0;
    pending_ = false;
    if (WaitForSingleObject(done_, INFINITE) != WAIT_OBJECT_0) return ERROR_IO_DEVICE;
    return result_;
  }

 private:
  explicit BehindFlusher(HANDLE file)
      : file_(file),
        go_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        done_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

  static DWORD WINAPI Serve(void* self_pointer) {
    auto* self = static_cast<BehindFlusher*>(self_pointer);
    for (;;) {
      if (WaitForSingleObject(self->go_, INFINITE) != WAIT_OBJECT_0 || self->stop_) return 0;
      // The events order these writes before the pass reads them.
      self->result_ = FlushFileBuffers(self->file_) ? 0 : GetLastError();
      SetEvent(self->done_);
    }
  }

  HANDLE file_;
  HANDLE go_, done_;
  HANDLE thread_ = nullptr;
  bool pending_ = false;
  bool stop_ = false;
  DWORD result_ = 0;
};

// ---------------------------------------------------------------------------------------------
// A journal file

class Win32JournalFile : public JournalFile {
 public:
  Win32JournalFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~Win32JournalFile() override {
    flusher_.reset();
    CloseHandle(handle_);
  }

  DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    *got = 0;
    at_end_ = false;  // a read at an offset moves the file's pointer
    char* out = static_cast<char*>(buffer);
    while (*got < n) {
      OVERLAPPED ov = At(offset + *got);
      DWORD want = static_cast<DWORD>(std::min<size_t>(n - *got, 1u << 30));
      DWORD read = 0;
      if (!ReadFile(handle_, out + *got, want, &read, &ov)) {
        DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        return WindowsError(error, "ReadFile", path_);
      }
      if (read == 0) break;
      *got += read;
    }
    return DosError::Ok();
  }

  DosError Length(uint64_t* length) override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size)) return WindowsError(GetLastError(), "GetFileSizeEx", path_);
    *length = static_cast<uint64_t>(size.QuadPart);
    return DosError::Ok();
  }

  // The bytes go at the file's pointer, kept at the end: no other process writes a journal this
  // one holds, and a write at the pointer is much cheaper than one at a given offset on some
  // hosts (under wine, a tenth). A read or a cut moves the pointer back to the end first.
  DosError Append(std::string_view bytes) override {
    if (!at_end_) {
      LARGE_INTEGER zero{};
      if (!SetFilePointerEx(handle_, zero, nullptr, FILE_END))
        return WindowsError(GetLastError(), "SetFilePointerEx", path_);
      at_end_ = true;
    }
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data() + done, want, &written, nullptr)) {
        at_end_ = false;
        return WindowsError(GetLastError(), "WriteFile", path_);
      }
      if (written == 0) return WindowsError(ERROR_DISK_FULL, "WriteFile", path_);
      done += written;
    }
    return DosError::Ok();
  }

  DosError Truncate(uint64_t length) override {
    at_end_ = false;
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(handle_, FileEndOfFileInfo, &info, sizeof info))
      return WindowsError(GetLastError(), "SetFileInformationByHandle (end of file)", path_);
    return DosError::Ok();
  }

  DosError Sync() override {
    if (flusher_ != nullptr) {
      if (DWORD e = flusher_->Wait()) return WindowsError(e, "FlushFileBuffers", path_);
    }
    if (!FlushFileBuffers(handle_)) return WindowsError(GetLastError(), "FlushFileBuffers", path_);
    return DosError::Ok();
  }

  DosError SyncBehind() override {
    if (flusher_ == nullptr && !no_helper_) {
      flusher_ = BehindFlusher::Start(handle_);
      no_helper_ = flusher_ == nullptr;
    }
    // No thread to be had: the pass waits for the disk itself.
    if (flusher_ == nullptr) return Sync();
    if (DWORD e = flusher_->Next()) return WindowsError(e, "FlushFileBuffers", path_);
    return DosError::Ok();
  }

  DosError Hold() {
    OVERLAPPED ov = At(kHeldByte);
    if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov))
      return DosError::Ok();
    DWORD e = GetLastError();
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING)
      return DosError{dos::kPermissionDenied, static_cast<int>(e), "held", path_};
    // A file system without locks still keeps the journal; it only cannot say it is in use.
    if (e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION) return DosError::Ok();
    return WindowsError(e, "LockFileEx", path_);
  }

 private:
  HANDLE handle_;
  std::string path_;
  std::unique_ptr<BehindFlusher> flusher_;
  bool no_helper_ = false;
  bool at_end_ = false;  // the file's pointer is at its end
};

// ---------------------------------------------------------------------------------------------
// The folder

class Win32JournalFolder : public JournalFolder {
 public:
  Win32JournalFolder(HANDLE folder, std::string path)
      : folder_(folder), path_(std::move(path)), final_path_(FinalPath(folder)) {}
  ~Win32JournalFolder() override { CloseHandle(folder_); }

  DosError List(std::vector<std::string>* names) override {
    names->clear();
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW(Utf8ToWide(PathOf("*")).c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      if (e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES) return DosError::Ok();
      return WindowsError(e, "FindFirstFileExW", path_);
    }
    do {
      if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        continue;
      std::string name = WideToUtf8(entry.cFileName);
      if (PlainName(name)) names->push_back(std::move(name));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return DosError::Ok();
  }

  DosError Create(const std::string& name, std::unique_ptr<JournalFile>* file) override {
    file->reset();
    const std::string path = PathOf(name);
    if (!PlainName(name)) return DosError{dos::kBadFileName, EINVAL, "create", path};
    OwnAccess access(false);
    if (access.get() == nullptr) return NoAccessList(path);
    HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                           access.get(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      // A name that is taken is EEXIST beside error 58 on every host: the writer tries the next.
      if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
        return DosError{58, EEXIST, "CreateFileW (new journal)", path};
      return WindowsError(e, "CreateFileW (new journal)", path);
    }
    auto opened = std::make_unique<Win32JournalFile>(h, path);
    if (!DirectlyIn(FinalPath(h), final_path_)) return Untrusted("it is not in its folder", path);
    if (DosError e = opened->Hold()) return e;
    *file = std::move(opened);
    return DosError::Ok();
  }

  DosError Open(const std::string& name, bool for_append,
                std::unique_ptr<JournalFile>* file) override {
    file->reset();
    const std::string path = PathOf(name);
    if (!PlainName(name)) return DosError{dos::kBadFileName, EINVAL, "open", path};
    // A journal being appended to shares only reading, as a pass writing it does: a second
    // writer meets a sharing violation (70).
    const DWORD access = GENERIC_READ | READ_CONTROL | (for_append ? GENERIC_WRITE : 0);
    const DWORD share =
        for_append ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      return WindowsError(GetLastError(), "CreateFileW (journal)", path);
    auto opened = std::make_unique<Win32JournalFile>(h, path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
      return WindowsError(GetLastError(), "GetFileInformationByHandle", path);
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        GetFileType(h) != FILE_TYPE_DISK)
      return Untrusted("it is not a plain file", path);
    if (!DirectlyIn(FinalPath(h), final_path_)) return Untrusted("it is not in its folder", path);
    AccessView view;
    unsigned long error = 0;
    if (!ReadAccessView(h, &view, &error)) return WindowsError(error, "GetSecurityInfo", path);
    if (std::string why = WhyNotTrusted(view, CurrentAccount()); !why.empty())
      return Untrusted(why, path);
    if (for_append) {
      if (DosError e = opened->Hold()) return e;
    }
    *file = std::move(opened);
    return DosError::Ok();
  }

  bool HeldElsewhere(const std::string& name) override {
    if (!PlainName(name)) return false;
    HANDLE h = CreateFileW(Utf8ToWide(PathOf(name)).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED ov = At(kHeldByte);
    bool held = false;
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
      OVERLAPPED again = At(kHeldByte);
      UnlockFileEx(h, 0, 1, 0, &again);
    } else {
      held = GetLastError() == ERROR_LOCK_VIOLATION;
    }
    CloseHandle(h);
    return held;
  }

  DosError Remove(const std::string& name) override {
    const std::string path = PathOf(name);
    if (!PlainName(name)) return DosError{dos::kBadFileName, EINVAL, "DeleteFileW", path};
    if (!DeleteFileW(Utf8ToWide(path).c_str()))
      return WindowsError(GetLastError(), "DeleteFileW", path);
    return DosError::Ok();
  }

  DosError FreeBytes(uint64_t* bytes) override {
    ULARGE_INTEGER available{}, total{}, free_total{};
    if (!GetDiskFreeSpaceExW(Utf8ToWide(path_ + "\\").c_str(), &available, &total, &free_total))
      return WindowsError(GetLastError(), "GetDiskFreeSpaceExW", path_);
    *bytes = available.QuadPart;
    return DosError::Ok();
  }

 private:
  std::string PathOf(const std::string& name) const {
    return !path_.empty() && path_.back() == '\\' ? path_ + name : path_ + "\\" + name;
  }

  HANDLE folder_;
  std::string path_;
  std::wstring final_path_;
};

// Held without delete sharing, so that the folder is neither renamed nor removed while it is
// open; a link or junction is opened as itself, never followed.
HANDLE OpenFolderHandle(const std::string& path) {
  return CreateFileW(Utf8ToWide(path).c_str(),
                     FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The account and the access lists

std::string CurrentAccount() {
  static const std::string account = [] {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size > 0 ? size : 1);
    std::string out;
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
      out = SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    CloseHandle(token);
    return out;
  }();
  return account;
}

bool ReadAccessView(void* handle, AccessView* view, unsigned long* error) {
  *view = AccessView{};
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD result = GetSecurityInfo(static_cast<HANDLE>(handle), SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                 nullptr, &list, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) {
    *error = result;
    return false;
  }
  view->owner = SidText(owner);
  view->has_list = list != nullptr;
  for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(list, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    AccessEntry entry;
    entry.inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        // Both begin with the header, the mask and the account.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        entry.kind = AccessEntry::Kind::kAllow;
        entry.mask = allowed->Mask;
        entry.account = SidText(&allowed->SidStart);
        break;
      }
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        entry.kind = AccessEntry::Kind::kOther;
        entry.mask = static_cast<ACCESS_ALLOWED_OBJECT_ACE*>(ace)->Mask;
        break;
      default:  // denying, auditing and labelling entries grant nothing
        entry.kind = AccessEntry::Kind::kDeny;
        break;
    }
    view->entries.push_back(std::move(entry));
  }
  LocalFree(descriptor);
  return true;
}

DosError Win32JournalFolders::Open(const std::string& host_path, bool create,
                                   std::unique_ptr<JournalFolder>* folder) {
  folder->reset();
  if (host_path.empty()) return DosError{dos::kBadFileName, EINVAL, "open (journal folder)", ""};
  const std::string path = NormalizeHostDirectory(host_path);
  HANDLE h = OpenFolderHandle(path);
  if (h == INVALID_HANDLE_VALUE && create && IsMissing(GetLastError())) {
    OwnAccess access(true);
    if (access.get() == nullptr) return NoAccessList(path);
    if (!CreateDirectoryW(Utf8ToWide(path).c_str(), access.get()) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      return WindowsError(GetLastError(), "CreateDirectoryW (journal folder)", path);
    h = OpenFolderHandle(path);
  }
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (IsMissing(e))
      return DosError{dos::kPathNotFound, static_cast<int>(e), "open (journal folder)", path};
    return WindowsError(e, "open (journal folder)", path);
  }
  auto refuse = [&](const std::string& why) {
    CloseHandle(h);
    return Untrusted(why, path);
  };
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    DWORD e = GetLastError();
    CloseHandle(h);
    return WindowsError(e, "GetFileInformationByHandle (journal folder)", path);
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return refuse("it is a link or junction");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    return DosError{dos::kPathNotFound, ERROR_DIRECTORY, "open (journal folder)", path};
  }
  AccessView view;
  unsigned long error = 0;
  if (!ReadAccessView(h, &view, &error)) {
    CloseHandle(h);
    return WindowsError(error, "GetSecurityInfo (journal folder)", path);
  }
  if (std::string why = WhyNotTrusted(view, CurrentAccount()); !why.empty()) return refuse(why);
  *folder = std::make_unique<Win32JournalFolder>(h, path);
  return DosError::Ok();
}

std::unique_ptr<JournalFolders> MakeHostJournalFolders() {
  return std::make_unique<Win32JournalFolders>();
}

}  // namespace zelmor

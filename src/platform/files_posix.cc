// The host's files. Outline: the drive map; DOS path resolution (drive forms, both separators,
// case-insensitive components, CP437 names as UTF-8); the sharing-mode and record locks
// (fcntl OFD locks, which also meet the classic locks of a DOS emulator); the open file with its
// buffered text lines; the probes for locking and network file systems.
#include "platform/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/text_file.h"

namespace zelmor {

namespace {

// ---------------------------------------------------------------------------------------------
// Names

// A DOS name component (CP437 bytes) as the host spells it (UTF-8): bytes below 0x80 stay as
// they are, the others become their CP437 characters.
std::string Cp437ToUtf8(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else
      AppendCp437AsUtf8(b, &out);
  }
  return out;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> SplitHostPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    if (i > start) parts.emplace_back(path.substr(start, i - start));
  }
  return parts;
}

std::string JoinHostPath(const std::string& root, const std::vector<std::string>& parts) {
  std::string out = root;
  for (const std::string& p : parts) {
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += p;
  }
  return out;
}

std::optional<std::string> RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  free(resolved);
  return out;
}

// The components of path below root, when root holds path.
std::optional<std::vector<std::string>> Below(const std::string& path, const std::string& root) {
  std::vector<std::string> p = SplitHostPath(path);
  std::vector<std::string> r = SplitHostPath(root);
  if (r.size() > p.size()) return std::nullopt;
  for (size_t i = 0; i < r.size(); ++i) {
    if (p[i] != r[i]) return std::nullopt;
  }
  return std::vector<std::string>(p.begin() + static_cast<long>(r.size()), p.end());
}

// The host entry of dir that a DOS component names: the exact spelling when it exists,
// otherwise the first entry in byte order that matches without regard to case.
std::optional<std::string> MatchEntry(const std::string& dir, const std::string& name) {
  struct stat st;
  std::string exact = JoinHostPath(dir, {name});
  if (lstat(exact.c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  errno = 0;
  while (struct dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (!EqualIgnoringAsciiCase(entry, name)) continue;
    if (!best || std::string(entry).compare(*best) < 0) best = std::string(entry);
  }
  closedir(d);
  return best;
}

// ---------------------------------------------------------------------------------------------
// Locks

// Another process's DOS sharing mode shows as a 1-byte lock here: a read lock is deny-write,
// a write lock deny-read or deny-all.
constexpr off_t kSharingModeByte = 0x100000000LL;

// Files this process holds a sharing guard on (by device and inode): its own opens skip the
// sharing test for them, since the guard's own lock would refuse them otherwise.
struct GuardEntry {
  int lock_fd = -1;  // the descriptor that holds the lock
  int holders = 0;
};
struct GuardRegistry {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, GuardEntry> files;
};
GuardRegistry& Guards() {
  static GuardRegistry registry;
  return registry;
}

bool GuardedHere(const struct stat& st) {
  GuardRegistry& g = Guards();
  std::lock_guard<std::mutex> hold(g.mutex);
  return g.files.count({st.st_dev, st.st_ino}) != 0;
}

// Errors that mean the host offers no byte-range locks for this file: there is nothing to see.
bool NoLockingHere(int e) { return e == EINVAL || e == ENOLCK || e == EOPNOTSUPP || e == ENOSYS; }

// A request for a lock of `type` on [start, start+len).
struct flock LockRequest(short type, off_t start, off_t len) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return fl;
}

// Tests whether any other lock of type `type` would conflict at [start, start+len); *held gets
// the type of the conflicting lock, F_UNLCK when none. OFD first; a kernel without OFD locks
// falls back to the classic test, which sees the same locks of other processes.
int TestLock(int fd, short type, off_t start, off_t len, short* held) {
  struct flock fl = LockRequest(type, start, len);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    if (errno != EINVAL) return errno;
    fl = LockRequest(type, start, len);
    if (fcntl(fd, F_GETLK, &fl) != 0) return errno;
  }
  *held = fl.l_type;
  return 0;
}

// Sets or clears a lock without waiting; 0 or errno.
int SetLock(int fd, short type, off_t start, off_t len) {
  struct flock fl = LockRequest(type, start, len);
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  if (errno != EINVAL) return errno;
  // No OFD locks in this kernel: the classic lock is the nearest the host offers.
  fl = LockRequest(type, start, len);
  if (fcntl(fd, F_SETLK, &fl) == 0) return 0;
  return errno;
}

bool IsLockConflict(int e) { return e == EAGAIN || e == EACCES; }

// Refuses an open whose access another process's sharing-mode lock forbids (error 70).
DosError CheckSharingMode(int fd, const struct stat& st, Access access, const std::string& path) {
  if (GuardedHere(st)) return DosError::Ok();
  short held = F_UNLCK;
  // A read-lock test meets only write locks: deny-read/deny-all refuses every access.
  int e = TestLock(fd, F_RDLCK, kSharingModeByte, 1, &held);
  if (e != 0) return NoLockingHere(e) ? DosError::Ok() : HostError(e, "fcntl(F_OFD_GETLK)", path);
  if (held != F_UNLCK) return DosError{dos::kPermissionDenied, EAGAIN, "sharing mode", path};
  if (access == Access::kRead) return DosError::Ok();
  // A write-lock test meets read locks too: deny-write refuses writing.
  e = TestLock(fd, F_WRLCK, kSharingModeByte, 1, &held);
  if (e != 0) return NoLockingHere(e) ? DosError::Ok() : HostError(e, "fcntl(F_OFD_GETLK)", path);
  if (held != F_UNLCK) return DosError{dos::kPermissionDenied, EAGAIN, "sharing mode", path};
  return DosError::Ok();
}

// ---------------------------------------------------------------------------------------------
// Host calls kept robust once: EINTR retried (close never retried).

int RobustOpen(const char* path, int flags, mode_t mode) {
  for (;;) {
    int fd = open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Opens a host path for one of the file services; rejects directories and anything that is
// neither a regular file nor a character device (a FIFO would make reads wait), then clears the
// non-blocking flag that kept the open itself from waiting.
DosError OpenHost(const std::string& path, int flags, int* fd_out, struct stat* st) {
  int fd = RobustOpen(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return HostError(errno, "open", path);
  if (fstat(fd, st) != 0) {
    int e = errno;
    close(fd);
    return HostError(e, "fstat", path);
  }
  if (S_ISDIR(st->st_mode)) {
    close(fd);
    return HostError(EISDIR, "open", path);
  }
  if (!S_ISREG(st->st_mode) && !S_ISCHR(st->st_mode)) {
    close(fd);
    return DosError{dos::kPathFileAccessError, 0, "open (not a file)", path};
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    int e = errno;
    close(fd);
    return HostError(e, "fcntl(F_SETFL)", path);
  }
  *fd_out = fd;
  return DosError::Ok();
}

// ---------------------------------------------------------------------------------------------
// An open file

class PosixFile : public TextFile {
 public:
  PosixFile(int fd, std::string path, bool append)
      : TextFile(std::move(path)), fd_(fd), append_(append) {}
  ~PosixFile() override {
    if (fd_ >= 0) close(fd_);
  }

  DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    *got = 0;
    if (DosError e = CheckOpen()) return e;
    if (offset > static_cast<uint64_t>(INT64_MAX) - n) return BadArgument("pread");
    char* out = static_cast<char*>(buffer);
    while (*got < n) {
      ssize_t r = pread(fd_, out + *got, n - *got, static_cast<off_t>(offset + *got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return TransferError(errno, "pread", path_);
      }
      if (r == 0) break;
      *got += static_cast<size_t>(r);
    }
    return DosError::Ok();
  }

  DosError WriteAt(uint64_t offset, const void* buffer, size_t n) override {
    if (DosError e = CheckOpen()) return e;
    // On an append-mode descriptor the host would put the bytes at the end whatever the offset.
    if (append_) return BadArgument("pwrite (append mode)");
    if (offset > static_cast<uint64_t>(INT64_MAX) - n) return BadArgument("pwrite");
    ForgetTextBuffer();
    return WriteFully(static_cast<const char*>(buffer), n, static_cast<off_t>(offset), "pwrite");
  }

  DosError Length(uint64_t* length) override {
    *length = 0;
    if (DosError e = CheckOpen()) return e;
    struct stat st;
    if (fstat(fd_, &st) != 0) return HostError(errno, "fstat", path_);
    *length = static_cast<uint64_t>(st.st_size);
    return DosError::Ok();
  }

  // The bytes go to the end of the file, all of them or an error.
  DosError Write(std::string_view bytes) override {
    if (DosError e = CheckOpen()) return e;
    ForgetTextBuffer();
    if (append_) return WriteFully(bytes.data(), bytes.size(), kAtTheEnd, "write");
    struct stat st;
    if (fstat(fd_, &st) != 0) return HostError(errno, "fstat", path_);
    return WriteFully(bytes.data(), bytes.size(), st.st_size, "write");
  }

  // Writes all n bytes at offset (or, with kAtTheEnd, at the end of an append-mode file),
  // or reports why not: a short write is completed, a write that makes no progress is a full
  // disk.
  static constexpr off_t kAtTheEnd = -1;
  DosError WriteFully(const char* data, size_t n, off_t offset, const char* call) {
    size_t done = 0;
    while (done < n) {
      ssize_t r = offset == kAtTheEnd
                      ? write(fd_, data + done, n - done)
                      : pwrite(fd_, data + done, n - done, offset + static_cast<off_t>(done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return TransferError(errno, call, path_);
      }
      if (r == 0) return HostError(ENOSPC, call, path_);
      done += static_cast<size_t>(r);
    }
    return DosError::Ok();
  }

  DosError LockRange(uint64_t offset, uint64_t length) override {
    return ChangeLock(F_WRLCK, offset, length);
  }
  DosError UnlockRange(uint64_t offset, uint64_t length) override {
    return ChangeLock(F_UNLCK, offset, length);
  }

  DosError Close() override {
    if (DosError e = CheckOpen()) return e;
    int fd = fd_;
    fd_ = -1;
    // The descriptor is gone whatever close says; EINTR is not a failure to report.
    if (close(fd) != 0 && errno != EINTR) return HostError(errno, "close", path_);
    return DosError::Ok();
  }

 private:
  DosError CheckOpen() const override {
    if (fd_ < 0) return DosError{dos::kBadFileNameOrNumber, EBADF, "closed file", path_};
    return DosError::Ok();
  }
  DosError BadArgument(const char* call) const {
    return DosError{dos::kIllegalFunctionCall, EINVAL, call, path_};
  }

  DosError ChangeLock(short type, uint64_t offset, uint64_t length) {
    if (DosError e = CheckOpen()) return e;
    // A length of 0 would lock to the end of the file and beyond.
    if (length == 0 || offset > static_cast<uint64_t>(INT64_MAX) - length) {
      return BadArgument(type == F_UNLCK ? "unlock" : "lock");
    }
    int e = SetLock(fd_, type, static_cast<off_t>(offset), static_cast<off_t>(length));
    if (e == 0) return DosError::Ok();
    if (type != F_UNLCK && IsLockConflict(e)) {
      return DosError{dos::kPermissionDenied, e, "fcntl(F_OFD_SETLK)", path_};
    }
    return HostError(e, type == F_UNLCK ? "fcntl(F_OFD_SETLK unlock)" : "fcntl(F_OFD_SETLK)",
                     path_);
  }

  // One read for the text buffer.
  DosError ReadSome(uint64_t offset, char* buffer, size_t n, size_t* got) override {
    ssize_t r;
    do {
      r = pread(fd_, buffer, n, static_cast<off_t>(offset));
    } while (r < 0 && errno == EINTR);
    *got = r > 0 ? static_cast<size_t>(r) : 0;
    if (r < 0) return TransferError(errno, "pread", path_);
    return DosError::Ok();
  }

  int fd_;
  bool append_;
};

class PosixSharingGuard : public SharingGuard {
 public:
  explicit PosixSharingGuard(std::pair<dev_t, ino_t> key) : key_(key) {}
  ~PosixSharingGuard() override {
    GuardRegistry& g = Guards();
    std::lock_guard<std::mutex> hold(g.mutex);
    auto it = g.files.find(key_);
    if (it == g.files.end()) return;
    if (--it->second.holders == 0) {
      close(it->second.lock_fd);
      g.files.erase(it);
    }
  }

 private:
  std::pair<dev_t, ino_t> key_;
};

// File system magic numbers of network file systems (statfs f_type).
constexpr unsigned long kNetworkFileSystems[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x564C,      // NCP (NetWare)
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x73757245,  // Coda
    0x00C36400,  // Ceph
    0x0BD00BD0,  // Lustre
    0x01161970,  // GFS2
    0x7461636F,  // OCFS2
    0x01021997,  // 9P
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The drive map's host directories

bool IsAbsoluteHostDirectory(std::string_view path) { return !path.empty() && path.front() == '/'; }

// "/srv//bbs/c/" becomes "/srv/bbs/c"; "/" stays.
std::string NormalizeHostDirectory(std::string_view path) {
  return JoinHostPath("/", SplitHostPath(path));
}

// ---------------------------------------------------------------------------------------------
// The file system

PosixFileSystem::PosixFileSystem(std::vector<DriveMapping> drives, std::string current_directory)
    : drives_(std::move(drives)), current_directory_(std::move(current_directory)) {
  for (DriveMapping& d : drives_) {
    d.letter = UpperAscii(d.letter);
    d.host_root = NormalizeHostDirectory(d.host_root);
  }
  std::string cwd = NormalizeHostDirectory(current_directory_);
  std::optional<std::string> real_cwd = RealPath(cwd);
  // The current drive is the mapped drive whose root holds the current directory; the deepest
  // root wins. Roots and the directory are compared as written and with links resolved.
  size_t best_depth = 0;
  current_root_ = "/";
  current_below_ = SplitHostPath(cwd);
  for (const DriveMapping& d : drives_) {
    std::optional<std::string> real_root = RealPath(d.host_root);
    std::vector<std::pair<std::string, std::string>> pairs = {{cwd, d.host_root}};
    if (real_cwd && real_root) pairs.push_back({*real_cwd, *real_root});
    for (const auto& [dir, root] : pairs) {
      std::optional<std::vector<std::string>> below = Below(dir, root);
      size_t depth = SplitHostPath(root).size() + 1;
      if (below && depth > best_depth) {
        best_depth = depth;
        current_drive_ = d.letter;
        current_root_ = root;
        current_below_ = *below;
      }
    }
  }
}

PosixFileSystem::~PosixFileSystem() = default;

DosError PosixFileSystem::Resolve(std::string_view dos_path, std::string* host_path) {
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
  bool has_drive =
      dos_path.size() >= 2 && dos_path[1] == ':' &&
      ((dos_path[0] >= 'A' && dos_path[0] <= 'Z') || (dos_path[0] >= 'a' && dos_path[0] <= 'z'));
  if (has_drive) {
    char letter = UpperAscii(dos_path[0]);
    const DriveMapping* drive = nullptr;
    for (const DriveMapping& d : drives_) {
      if (d.letter == letter) drive = &d;
    }
    if (drive == nullptr) {
      return DosError{dos::kDeviceUnavailable, 0, "resolve (unmapped drive)", shown};
    }
    rest = dos_path.substr(2);
    if (!rest.empty() && IsSeparator(rest.front())) {
      root = drive->host_root;
    } else if (letter == current_drive_) {
      root = current_root_;
      parts = current_below_;
    } else {
      root = drive->host_root;
    }
  } else if (dos_path.front() == '/') {
    root = "/";  // a host path
  } else if (dos_path.front() == '\\') {
    root = current_root_;
  } else {
    root = current_root_;
    parts = current_below_;
  }

  std::vector<std::string_view> components;
  for (size_t i = 0; i < rest.size();) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    if (i > start) components.push_back(rest.substr(start, i - start));
  }

  struct stat st;
  if (stat(root.c_str(), &st) != 0) {
    int e = errno;
    *host_path = root;
    if (e == ENOENT || e == ENOTDIR)
      return DosError{dos::kPathNotFound, e, "stat (drive root)", root};
    return HostError(e, "stat (drive root)", root);
  }
  if (!S_ISDIR(st.st_mode)) {
    *host_path = root;
    return DosError{dos::kPathNotFound, ENOTDIR, "stat (drive root)", root};
  }

  for (size_t k = 0; k < components.size(); ++k) {
    std::string_view c = components[k];
    if (c == ".") continue;
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();  // never above the drive's root
      continue;
    }
    std::string name = Cp437ToUtf8(c);
    if (name.size() > NAME_MAX) {
      *host_path = JoinHostPath(root, parts);
      return HostError(ENAMETOOLONG, "resolve (name too long)", shown);
    }
    std::string dir = JoinHostPath(root, parts);
    std::optional<std::string> found = MatchEntry(dir, name);
    bool last = k + 1 == components.size();
    if (last) {
      parts.push_back(found ? *found : name);
      break;
    }
    parts.push_back(found ? *found : name);
    std::string step = JoinHostPath(root, parts);
    if (!found) {
      *host_path = step;
      return DosError{dos::kPathNotFound, ENOENT, "resolve (missing directory)", step};
    }
    if (stat(step.c_str(), &st) != 0) {
      int e = errno;
      *host_path = step;
      if (e == ENOENT || e == ENOTDIR) return DosError{dos::kPathNotFound, e, "stat", step};
      return HostError(e, "stat", step);
    }
    if (!S_ISDIR(st.st_mode)) {
      *host_path = step;
      return DosError{dos::kPathNotFound, ENOTDIR, "resolve (not a directory)", step};
    }
  }
  *host_path = JoinHostPath(root, parts);
  if (host_path->size() >= PATH_MAX) {
    return HostError(ENAMETOOLONG, "resolve (path too long)", *host_path);
  }
  return DosError::Ok();
}

DosError PosixFileSystem::Open(std::string_view dos_path, OpenMode mode, Access access,
                               std::unique_ptr<File>* file) {
  file->reset();
  std::string path;
  if (DosError e = Resolve(dos_path, &path)) return e;
  int flags = 0;
  switch (access) {
    case Access::kRead:
      flags = O_RDONLY;
      break;
    case Access::kWrite:
      flags = O_WRONLY;
      break;
    case Access::kReadWrite:
      flags = O_RDWR;
      break;
  }
  if (mode == OpenMode::kAppend) {
    // Appending writes; a read-only request still opens for writing at the end.
    if (access == Access::kRead) flags = O_WRONLY;
    flags |= O_CREAT | O_APPEND;
  }
  int fd = -1;
  struct stat st;
  if (DosError e = OpenHost(path, flags, &fd, &st)) return e;
  Access effective = access;
  if (mode == OpenMode::kAppend && access == Access::kRead) effective = Access::kWrite;
  if (DosError e = CheckSharingMode(fd, st, effective, path)) {
    close(fd);
    return e;
  }
  *file = std::make_unique<PosixFile>(fd, path, mode == OpenMode::kAppend);
  return DosError::Ok();
}

DosError PosixFileSystem::Delete(std::string_view dos_path) {
  std::string path;
  if (DosError e = Resolve(dos_path, &path)) return e;
  // A file that another process holds with a sharing mode is in use there: not deleted.
  int fd = -1;
  struct stat st;
  if (!OpenHost(path, O_RDONLY, &fd, &st)) {
    DosError e = CheckSharingMode(fd, st, Access::kReadWrite, path);
    close(fd);
    if (e) return e;
  }
  // A file that nobody may write is a read-only file, as a DOS emulator maps that attribute,
  // and DOS refuses to delete it (the host would let the owner of the folder do it).
  struct stat own;
  if (lstat(path.c_str(), &own) == 0 && S_ISREG(own.st_mode) && (own.st_mode & 0222) == 0)
    return HostError(EACCES, "unlink (read-only file)", path);
  if (unlink(path.c_str()) != 0) return HostError(errno, "unlink", path);
  return DosError::Ok();
}

DosError PosixFileSystem::AcquireSharingGuard(std::string_view dos_path,
                                              std::unique_ptr<SharingGuard>* guard) {
  guard->reset();
  std::string path;
  if (DosError e = Resolve(dos_path, &path)) return e;
  int fd = -1;
  struct stat st;
  if (DosError e = OpenHost(path, O_RDWR | O_CREAT, &fd, &st)) return e;
  std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
  GuardRegistry& g = Guards();
  std::lock_guard<std::mutex> hold(g.mutex);
  auto it = g.files.find(key);
  if (it != g.files.end()) {
    // Already held by this process: the lock on the first descriptor serves both.
    close(fd);
    ++it->second.holders;
  } else {
    int e = SetLock(fd, F_WRLCK, kSharingModeByte, 1);
    if (e != 0) {
      close(fd);
      if (IsLockConflict(e)) return DosError{dos::kPermissionDenied, e, "sharing guard", path};
      return HostError(e, "fcntl(F_OFD_SETLK)", path);
    }
    g.files[key] = GuardEntry{fd, 1};
  }
  *guard = std::make_unique<PosixSharingGuard>(key);
  return DosError::Ok();
}

bool PosixFileSystem::CanOpenForReading(std::string_view dos_path) {
  std::unique_ptr<File> file;
  if (Open(dos_path, OpenMode::kBinary, Access::kRead, &file)) return false;
  file->Close();
  return true;
}

bool PosixFileSystem::ByteRangeLockingAvailable() {
  // The truest test takes a lock on an unnamed file in the current directory; where the file
  // system cannot make one, a lock test on the directory itself asks the same question.
  int fd = RobustOpen(current_directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    bool ok = SetLock(fd, F_WRLCK, 0, 1) == 0;
    close(fd);
    return ok;
  }
  fd = RobustOpen(current_directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  short held = F_UNLCK;
  bool ok = TestLock(fd, F_WRLCK, kSharingModeByte, 1, &held) == 0;
  close(fd);
  return ok;
}

bool PosixFileSystem::CurrentDirectoryOnNetwork() {
  struct statfs fs;
  if (statfs(current_directory_.c_str(), &fs) != 0) return false;
  unsigned long type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
  for (unsigned long magic : kNetworkFileSystems) {
    if (type == magic) return true;
  }
  return false;
}

}  // namespace zelmor

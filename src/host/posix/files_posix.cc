// The host's files. Outline: the drive map; DOS path resolution (drive forms, both separators,
// case-insensitive components, CP437 names as UTF-8); the sharing-mode and record locks
// (fcntl OFD locks, which also meet the classic locks of a DOS emulator); the open file with its
// buffered text lines; the probes for locking and network file systems.
#include "host/posix/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "host/home_search.h"
#include "host/host_write.h"
#include "host/text_file.h"
#include "text/ascii.h"

namespace zelmor {

namespace {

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

// Another process's lock that a test met: its type (F_UNLCK when none) and its range.
struct HeldLock {
  short type = F_UNLCK;
  off_t start = 0;
  off_t length = 0;  // 0: to the end of the file, however far it grows
};

// Tests whether any other lock of type `type` would conflict at [start, start+len); *held gets
// the conflicting lock, of type F_UNLCK when none. OFD first; a kernel without OFD locks falls
// back to the classic test, which sees the same locks of other processes.
int TestLock(int fd, short type, off_t start, off_t len, HeldLock* held) {
  struct flock fl = LockRequest(type, start, len);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    if (errno != EINVAL) return errno;
    fl = LockRequest(type, start, len);
    if (fcntl(fd, F_GETLK, &fl) != 0) return errno;
  }
  held->type = fl.l_type;
  held->start = fl.l_start;
  held->length = fl.l_len;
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

// Only the one byte and nothing else is a sharing mode. A lock that covers it as part of a
// larger range (a lock of the whole file, from 0 with length 0, as lockf and many DOS programs'
// "lock everything" take) holds the file without a sharing mode: the file is there, and an
// access it refuses is retried like any record lock.
bool IsSharingModeLock(const HeldLock& held) {
  return held.start == kSharingModeByte && held.length == 1;
}

// Refuses an open whose access another process's lock at the sharing-mode byte forbids (error
// 70). *sharing_mode tells a sharing mode from a lock that merely holds the file.
DosError CheckSharingMode(int fd, const struct stat& st, Access access, const std::string& path,
                          bool* sharing_mode = nullptr) {
  if (sharing_mode != nullptr) *sharing_mode = false;
  if (GuardedHere(st)) return DosError::Ok();
  auto refused = [&](const HeldLock& held) {
    const bool mode = IsSharingModeLock(held);
    if (sharing_mode != nullptr) *sharing_mode = mode;
    return DosError{dos::kPermissionDenied, EAGAIN, mode ? "sharing mode" : "lock (held file)",
                    path};
  };
  HeldLock held;
  // A read-lock test meets only write locks: deny-read/deny-all refuses every access.
  int e = TestLock(fd, F_RDLCK, kSharingModeByte, 1, &held);
  if (e != 0) return NoLockingHere(e) ? DosError::Ok() : HostError(e, "fcntl(F_OFD_GETLK)", path);
  if (held.type != F_UNLCK) return refused(held);
  if (access == Access::kRead) return DosError::Ok();
  // A write-lock test meets read locks too: deny-write refuses writing.
  e = TestLock(fd, F_WRLCK, kSharingModeByte, 1, &held);
  if (e != 0) return NoLockingHere(e) ? DosError::Ok() : HostError(e, "fcntl(F_OFD_GETLK)", path);
  if (held.type != F_UNLCK) return refused(held);
  return DosError::Ok();
}

// A regular file that nobody may write is a read-only file, as a DOS emulator maps that
// attribute: DOS refuses to open it for writing, whoever asks. The host would let root write it,
// and the outcome of a pass must not depend on the account that runs it.
DosError CheckWriteBits(const struct stat& st, Access access, const std::string& path) {
  if (access == Access::kRead || !S_ISREG(st.st_mode) || (st.st_mode & 0222) != 0)
    return DosError::Ok();
  return HostError(EACCES, "open (read-only file)", path);
}

// ---------------------------------------------------------------------------------------------
// Host calls kept robust once: EINTR retried (close never retried).

int RobustOpenAt(int dirfd, const char* path, int flags, mode_t mode) {
  for (;;) {
    int fd = openat(dirfd, path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

int RobustOpen(const char* path, int flags, mode_t mode) {
  return RobustOpenAt(AT_FDCWD, path, flags, mode);
}

// Takes a descriptor just opened for one of the file services (closed on refusal): rejects
// directories and anything that is neither a regular file nor a character device (a FIFO would
// make reads wait), then clears the non-blocking flag that kept the open itself from waiting.
DosError AdoptHostFile(int fd, const std::string& path, int* fd_out, struct stat* st) {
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
// Opens beneath a folder: no name of a board's path may lead outside the folders the host's
// environment named (the drives' roots, the host folders, the current drive's root).

constexpr int kMaxLinks = 40;

// A descriptor of the allowed folder for one open, to be closed by the caller: the folder as it
// was when the file system was made, else (it did not exist then, or it has been removed since,
// as when a board is written afresh) as its path names it now, under the same condition on the
// links on the way as at the start.
int OpenAllowedFolder(const AllowedFolder& folder) {
  if (folder.fd) {
    struct stat st;
    if (fstat(*folder.fd, &st) != 0 || st.st_nlink > 0)
      return RobustOpenAt(*folder.fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  }
  if (!DriveRootProblem(folder.path).empty()) {
    errno = EACCES;
    return -1;
  }
  return RobustOpen(folder.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
}

// The folder at path, held for the life of the file system (and its copies).
std::shared_ptr<const int> HoldFolder(const std::string& path) {
  int fd = RobustOpen(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return std::shared_ptr<const int>(new int(fd), [](const int* held) {
    close(*held);
    delete held;
  });
}

bool FolderHolds(const std::vector<std::string>& folder, const std::vector<std::string>& parts) {
  if (folder.size() > parts.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    if (folder[i] != parts[i]) return false;
  }
  return true;
}

// The folder (deepest first) that holds the host path parts, as given or with its links resolved;
// *depth receives the number of parts that name the folder itself.
std::optional<size_t> AllowedFolderHolding(const std::vector<AllowedFolder>& folders,
                                           const std::vector<std::string>& parts, size_t* depth) {
  std::optional<size_t> best;
  for (size_t i = 0; i < folders.size(); ++i) {
    for (const std::vector<std::string>* f : {&folders[i].given, &folders[i].real}) {
      if (!FolderHolds(*f, parts) || (best && f->size() <= *depth)) continue;
      best = i;
      *depth = f->size();
    }
  }
  return best;
}

// base followed by a link's target, with "." and ".." taken as text ("/" for an absolute target).
std::vector<std::string> LinkTargetParts(std::vector<std::string> base, const std::string& target) {
  if (!target.empty() && target.front() == '/') base.clear();
  for (std::string& name : SplitHostPath(target)) {
    if (name == ".") continue;
    if (name == "..") {
      if (!base.empty()) base.pop_back();
      continue;
    }
    base.push_back(std::move(name));
  }
  return base;
}

bool ReadLinkAt(int dirfd, const std::string& name, std::string* target) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = readlinkat(dirfd, name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      target->assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    if (buffer.size() >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The walk that stands in for the kernel's own beneath resolution, one name at a time: every
// name is opened relative to the folder before it without following links (O_NOFOLLOW, openat);
// a link's target is read and walked in its place, from the allowed folder that holds it. A
// target outside every allowed folder is refused (EACCES, *refusal says which link). With
// no_follow_last the last name may not be a link (a creating open never creates a link's
// target). Returns the descriptor, or -1 with errno.
class BeneathWalk {
 public:
  BeneathWalk(const std::vector<AllowedFolder>& folders, BeneathRefusal* refusal)
      : folders_(folders), refusal_(refusal) {}
  ~BeneathWalk() { CloseAll(); }

  int Open(size_t folder, const std::vector<std::string>& names, int flags, mode_t mode,
           bool no_follow_last) {
    if (!Enter(folder)) return Fail(errno);
    std::deque<std::string> todo(names.begin(), names.end());
    int links = 0;
    while (!todo.empty()) {
      std::string name = std::move(todo.front());
      todo.pop_front();
      if (name.empty() || name == ".") continue;
      const bool last = todo.empty();
      struct stat st;
      if (fstatat(dirs_.back(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        std::string target;
        if (!ReadLinkAt(dirs_.back(), name, &target)) return Fail(errno);
        if (last && no_follow_last) return Refuse(name, target, /*dangling=*/true);
        if (++links > kMaxLinks) return Fail(ELOOP);
        std::vector<std::string> base = folders_[folder_].real;
        base.insert(base.end(), at_.begin(), at_.end());
        const std::vector<std::string> parts = LinkTargetParts(std::move(base), target);
        size_t depth = 0;
        std::optional<size_t> next = AllowedFolderHolding(folders_, parts, &depth);
        if (!next) return Refuse(name, target, /*dangling=*/false);
        std::deque<std::string> rest(parts.begin() + static_cast<long>(depth), parts.end());
        rest.insert(rest.end(), todo.begin(), todo.end());
        todo.swap(rest);
        if (!Enter(*next)) return Fail(errno);
        continue;
      }
      if (!last) {
        int d = RobustOpenAt(dirs_.back(), name.c_str(),
                             O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (d < 0) return Fail(errno);
        dirs_.push_back(d);
        at_.push_back(std::move(name));
        continue;
      }
      int fd = RobustOpenAt(dirs_.back(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0 && errno == ELOOP && !no_follow_last && links < kMaxLinks) {
        // It became a link since it was looked at: walked as one.
        ++links;
        todo.push_front(std::move(name));
        continue;
      }
      if (fd < 0) return Fail(errno);
      CloseAll();
      return fd;
    }
    // The names end at a folder: that folder itself.
    int fd = RobustOpenAt(dirs_.back(), ".", flags | O_CLOEXEC, mode);
    if (fd < 0) return Fail(errno);
    CloseAll();
    return fd;
  }

 private:
  bool Enter(size_t folder) {
    CloseAll();
    folder_ = folder;
    int d = OpenAllowedFolder(folders_[folder]);
    if (d < 0) return false;
    dirs_.push_back(d);
    return true;
  }
  void CloseAll() {
    for (int d : dirs_) close(d);
    dirs_.clear();
    at_.clear();
  }
  int Fail(int e) {
    CloseAll();
    errno = e;
    return -1;
  }
  int Refuse(const std::string& name, const std::string& target, bool dangling) {
    std::vector<std::string> link = at_;
    link.push_back(name);
    refusal_->link = JoinHostPath(folders_[folder_].path, link);
    refusal_->target = target;
    refusal_->dangling = dangling;
    return Fail(EACCES);
  }

  const std::vector<AllowedFolder>& folders_;
  BeneathRefusal* refusal_;
  size_t folder_ = 0;
  std::vector<int> dirs_;        // the folder, then each folder entered below it
  std::vector<std::string> at_;  // the names of the folders entered below it
};

// The kernel's own beneath resolution (openat2 with RESOLVE_BENEATH), where it has one.
int OpenAt2Beneath(int dirfd, const std::string& relative, int flags, mode_t mode) {
#ifdef SYS_openat2
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != EINTR) return -1;
  }
#else
  (void)dirfd;
  (void)relative;
  (void)flags;
  (void)mode;
  errno = ENOSYS;
  return -1;
#endif
}

// Errors of openat2 that leave the question to the walk: no such call (an older kernel, or a
// sandbox that forbids it), and a link that leaves the folder or is absolute (EXDEV) or one the
// kernel will not follow (ELOOP), which may still lead into another allowed folder.
bool WalkDecides(int e) {
  return e == ENOSYS || e == EPERM || e == E2BIG || e == EINVAL || e == EXDEV || e == ELOOP ||
         e == EAGAIN;
}
// ---------------------------------------------------------------------------------------------
// An open file

class PosixFile : public TextFile {
 public:
  PosixFile(int fd, std::string path, bool append)
      : TextFile(std::move(path)), fd_(fd), append_(append) {}
  ~PosixFile() override {
    if (fd_ >= 0) close(fd_);
    if (held_folder_ >= 0) close(held_folder_);
  }

  DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    *got = 0;
    if (DosError e = CheckOpen()) return e;
    if (offset > static_cast<uint64_t>(INT64_MAX) - n) return BadArgument("pread");
    return ReadFullyAt(fd_, offset, buffer, n, got, path_);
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

  // The bytes go to the end of the file, all of them or an error; a write that fails part way
  // (a full disk) takes back what it wrote, so no half line is left for the next one to join.
  DosError Write(std::string_view bytes) override {
    if (DosError e = CheckOpen()) return e;
    ForgetTextBuffer();
    off_t offset = kAtTheEnd;
    if (!append_) {
      struct stat st;
      if (fstat(fd_, &st) != 0) return HostError(errno, "fstat", path_);
      offset = st.st_size;
    }
    size_t done = 0;
    DosError e = WriteFully(bytes.data(), bytes.size(), offset, "write", &done);
    if (e && done > 0) TakeBack(offset, done);
    return e;
  }

  // Writes all n bytes at offset (or, with kAtTheEnd, at the end of an append-mode file),
  // or reports why not: a short write is completed, a write that makes no progress is a full
  // disk. *written receives the count that was written.
  static constexpr off_t kAtTheEnd = -1;
  DosError WriteFully(const char* data, size_t n, off_t offset, const char* call,
                      size_t* written = nullptr) {
    size_t scratch = 0;
    size_t& done = written != nullptr ? *written : scratch;
    done = 0;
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

  // The whole path looked up from its start: a folder on the way that was renamed or replaced
  // is found too.
  DosError CheckStillNamed() override {
    uint64_t length = 0;
    return CheckPathNames(&length);
  }
  // Asked before every write-back: one look at the file's name in the folder it was found in,
  // held open since the first look, rather than a walk of the whole path. The look asks for no
  // times: a file system with fine-grained timestamps would otherwise give each following write
  // of the file a fresh inode update.
  DosError CheckStillNamedLength(uint64_t* length) override {
    if (DosError e = CheckOpen()) return e;
    if (held_folder_ < 0) {
      if (DosError e = CheckPathNames(length)) return e;
      HoldFolder();
      return DosError::Ok();
    }
    struct statx named;
    if (statx(held_folder_, held_name_.c_str(), 0, STATX_TYPE | STATX_INO | STATX_SIZE, &named) !=
        0) {
      if (errno == ENOENT || errno == ENOTDIR)
        return DosError{dos::kFileNotFound, errno, "statx (the open file's name is gone)", path_};
      return HostError(errno, "statx", path_);
    }
    *length = named.stx_size;
    if (named.stx_ino != held_identity_.stx_ino ||
        named.stx_dev_major != held_identity_.stx_dev_major ||
        named.stx_dev_minor != held_identity_.stx_dev_minor)
      return DosError{dos::kFileNotFound, ESTALE, "statx (another file has the open file's name)",
                      path_};
    return DosError::Ok();
  }
  DosError UnlockRange(uint64_t offset, uint64_t length) override {
    return ChangeLock(F_UNLCK, offset, length);
  }

  DosError Close() override {
    if (DosError e = CheckOpen()) return e;
    if (held_folder_ >= 0) close(held_folder_);
    held_folder_ = -1;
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

  // Cuts the file back to where a failed write began, when the file still ends with the done
  // bytes it wrote there (another node may have appended since: then its bytes stay).
  void TakeBack(off_t offset, size_t done) {
    off_t end = offset;
    if (offset == kAtTheEnd) {
      end = lseek(fd_, 0, SEEK_CUR);  // an appending write leaves the position after its bytes
      if (end < static_cast<off_t>(done)) return;
    } else {
      end = offset + static_cast<off_t>(done);
    }
    struct stat st;
    if (fstat(fd_, &st) != 0 || st.st_size != end) return;
    while (ftruncate(fd_, end - static_cast<off_t>(done)) != 0 && errno == EINTR) {
    }
  }

  DosError CheckPathNames(uint64_t* length) {
    if (DosError e = CheckOpen()) return e;
    struct stat open_file, named;
    if (fstat(fd_, &open_file) != 0) return HostError(errno, "fstat", path_);
    *length = static_cast<uint64_t>(open_file.st_size);
    if (open_file.st_nlink == 0)
      return DosError{dos::kFileNotFound, ENOENT, "fstat (the open file was deleted)", path_};
    if (stat(path_.c_str(), &named) != 0) {
      if (errno == ENOENT || errno == ENOTDIR)
        return DosError{dos::kFileNotFound, errno, "stat (the open file's name is gone)", path_};
      return HostError(errno, "stat", path_);
    }
    if (named.st_dev != open_file.st_dev || named.st_ino != open_file.st_ino)
      return DosError{dos::kFileNotFound, ESTALE, "stat (another file has the open file's name)",
                      path_};
    return DosError::Ok();
  }

  // After a whole-path check found the file under its name: opens the folder that holds the
  // name, and keeps it when the name in it is this file still (else the next check walks the
  // path again). A host without statx keeps walking it.
  void HoldFolder() {
    const size_t slash = path_.rfind('/');
    if (slash == std::string::npos || slash + 1 == path_.size()) return;
    const std::string folder = slash == 0 ? "/" : path_.substr(0, slash);
    int dir = RobustOpen(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir < 0) return;
    std::string name = path_.substr(slash + 1);
    struct statx named;
    struct stat open_file;
    if (statx(dir, name.c_str(), 0, STATX_TYPE | STATX_INO, &named) != 0 ||
        fstat(fd_, &open_file) != 0 || named.stx_ino != open_file.st_ino ||
        makedev(named.stx_dev_major, named.stx_dev_minor) != open_file.st_dev) {
      close(dir);
      return;
    }
    held_folder_ = dir;
    held_name_ = std::move(name);
    held_identity_ = named;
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
  int held_folder_ = -1;  // the folder that named the file at the last whole-path check
  std::string held_name_;
  struct statx held_identity_ {};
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
// The drive map's host folders

bool IsAbsoluteHostDirectory(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string NormalizeHostDirectory(std::string_view path) {
  return JoinHostPath("/", SplitHostPath(path));
}

// ---------------------------------------------------------------------------------------------
// The file system

PosixFileSystem::PosixFileSystem(std::vector<DriveMapping> drives, std::string current_directory,
                                 std::vector<std::string> host_folders)
    : current_directory_(std::move(current_directory)) {
  for (DriveMapping& d : drives) {
    d.letter = UpperAscii(d.letter);
    d.host_root = NormalizeHostDirectory(d.host_root);
  }
  context_.drives = std::move(drives);
  for (const std::string& folder : host_folders) {
    if (!folder.empty() && folder.front() == '/')
      context_.host_folders.push_back(NormalizeHostDirectory(folder));
  }
  std::string cwd = NormalizeHostDirectory(current_directory_);
  std::optional<std::string> real_cwd = RealPath(cwd);
  // The current drive is the mapped drive whose root holds the current directory; the deepest
  // root wins. Roots and the directory are compared as written and with links resolved.
  size_t best_depth = 0;
  context_.current_root = "/";
  context_.current_below = SplitHostPath(cwd);
  for (const DriveMapping& d : context_.drives) {
    std::optional<std::string> real_root = RealPath(d.host_root);
    std::vector<std::pair<std::string, std::string>> pairs = {{cwd, d.host_root}};
    if (real_cwd && real_root) pairs.push_back({*real_cwd, *real_root});
    for (const auto& [dir, root] : pairs) {
      std::optional<std::vector<std::string>> below = Below(dir, root);
      size_t depth = SplitHostPath(root).size() + 1;
      if (below && depth > best_depth) {
        best_depth = depth;
        context_.current_drive = d.letter;
        context_.current_root = root;
        context_.current_below = *below;
      }
    }
  }
  // Every root a path can start from is a folder its names may lead into.
  auto allow = [&](const std::string& path) {
    for (const AllowedFolder& f : allowed_)
      if (f.path == path) return;
    AllowedFolder folder;
    folder.path = path;
    folder.given = SplitHostPath(path);
    std::optional<std::string> real = RealPath(path);
    folder.real = real ? SplitHostPath(*real) : folder.given;
    folder.fd = HoldFolder(path);
    allowed_.push_back(std::move(folder));
  };
  for (const DriveMapping& d : context_.drives) allow(d.host_root);
  for (const std::string& folder : context_.host_folders) allow(folder);
  allow(context_.current_root);
}

PosixFileSystem::~PosixFileSystem() = default;

void PosixFileSystem::SetDiagnostic(std::function<void(const std::string&)> diagnostic) {
  diagnostic_ = std::move(diagnostic);
}

DosError PosixFileSystem::Locate(std::string_view dos_path, ResolvedDosPath* out) {
  if (DosError e = ResolveDosPath(context_, dos_path, out)) return e;
  const std::string& root = out->root;
  struct stat st;
  if (stat(root.c_str(), &st) != 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR)
      return DosError{dos::kPathNotFound, e, "stat (drive root)", root};
    return HostError(e, "stat (drive root)", root);
  }
  if (!S_ISDIR(st.st_mode)) return DosError{dos::kPathNotFound, ENOTDIR, "stat (drive root)", root};

  // Each name takes the spelling of the entry it matches; every folder on the way must exist.
  std::vector<std::string>& parts = out->below;
  for (size_t k = 0; k < parts.size(); ++k) {
    std::string dir = JoinHostPath(
        root, std::vector<std::string>(parts.begin(), parts.begin() + static_cast<long>(k)));
    std::optional<std::string> found = MatchEntry(dir, parts[k]);
    if (found) parts[k] = *found;
    if (k + 1 == parts.size()) break;
    std::string step = JoinHostPath(dir, {parts[k]});
    if (!found) return DosError{dos::kPathNotFound, ENOENT, "resolve (missing directory)", step};
    if (stat(step.c_str(), &st) != 0) {
      int e = errno;
      if (e == ENOENT || e == ENOTDIR) return DosError{dos::kPathNotFound, e, "stat", step};
      return HostError(e, "stat", step);
    }
    if (!S_ISDIR(st.st_mode))
      return DosError{dos::kPathNotFound, ENOTDIR, "resolve (not a directory)", step};
  }
  std::string host_path = out->HostPath();
  if (host_path.size() >= PATH_MAX) {
    return HostError(ENAMETOOLONG, "resolve (path too long)", host_path);
  }
  return DosError::Ok();
}

DosError PosixFileSystem::Resolve(std::string_view dos_path, std::string* host_path) {
  ResolvedDosPath located;
  DosError e = Locate(dos_path, &located);
  *host_path = located.HostPath();
  if (e.code == dos::kPathNotFound) *host_path = e.path;
  return e;
}

int PosixFileSystem::OpenBeneath(const ResolvedDosPath& located, int flags, mode_t mode,
                                 bool no_follow_last, BeneathRefusal* refusal) {
  size_t folder = allowed_.size();
  for (size_t i = 0; i < allowed_.size(); ++i)
    if (allowed_[i].path == located.root) folder = i;
  if (folder == allowed_.size()) {
    errno = ENOENT;
    return -1;
  }
  if (!walk_only_) {
    int root = OpenAllowedFolder(allowed_[folder]);
    if (root < 0) return -1;
    std::string relative = JoinHostPath("", located.below);
    if (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    if (relative.empty()) relative = ".";
    int fd = OpenAt2Beneath(root, relative, flags, mode);
    int e = errno;
    close(root);
    if (fd >= 0) return fd;
    // A last name that is a link is the walk's to judge when it must not be followed.
    if (!WalkDecides(e) && !(no_follow_last && e == EEXIST)) {
      errno = e;
      return -1;
    }
  }
  BeneathWalk walk(allowed_, refusal);
  return walk.Open(folder, located.below, flags, mode, no_follow_last);
}

DosError PosixFileSystem::OpenLocated(const ResolvedDosPath& located, int flags, int* fd_out,
                                      struct stat* st, bool quiet) {
  const std::string path = located.HostPath();
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  BeneathRefusal refusal;
  int fd = -1;
  if ((flags & O_CREAT) == 0) {
    fd = OpenBeneath(located, flags, 0, false, &refusal);
  } else {
    // A file is created only where nothing is: never through a link, whose target could lie
    // anywhere. Another node may create it meanwhile, so the two steps are tried again.
    for (int attempt = 0; attempt < 3 && fd < 0 && refusal.link.empty(); ++attempt) {
      fd = OpenBeneath(located, flags & ~(O_CREAT | O_EXCL), 0, false, &refusal);
      if (fd >= 0 || errno != ENOENT || !refusal.link.empty()) break;
      fd = OpenBeneath(located, flags | O_EXCL, 0666, true, &refusal);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) {
    int e = errno;
    if (!refusal.link.empty()) return Refused(path, refusal, quiet);
    return HostError(e, "open", path);
  }
  return AdoptHostFile(fd, path, fd_out, st);
}

DosError PosixFileSystem::Refused(const std::string& path, const BeneathRefusal& refusal,
                                  bool quiet) {
  const char* why = refusal.dangling ? "open (a link to a missing file is not created)"
                                     : "open (a link leads outside the drive folders)";
  if (!quiet) {
    std::string line =
        refusal.dangling
            ? "Refused to create " + path + ": " + refusal.link + " is a link to " +
                  refusal.target + ", which is missing; a file is never created through a link."
            : "Refused " + path + ": the link " + refusal.link + " leads outside the drive " +
                  "folders (to " + refusal.target + ").";
    if (diagnostic_)
      diagnostic_(line);
    else
      WriteAllToHost(STDERR_FILENO, line + "\n");
  }
  return DosError{dos::kPathFileAccessError, EACCES, why, path};
}

DosError PosixFileSystem::Open(std::string_view dos_path, OpenMode mode, Access access,
                               std::unique_ptr<File>* file) {
  return OpenShared(dos_path, mode, access, file, nullptr);
}

DosError PosixFileSystem::OpenShared(std::string_view dos_path, OpenMode mode, Access access,
                                     std::unique_ptr<File>* file, bool* sharing_mode) {
  if (sharing_mode != nullptr) *sharing_mode = false;
  file->reset();
  ResolvedDosPath located;
  if (DosError e = Locate(dos_path, &located)) return e;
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
  if (DosError e = OpenLocated(located, flags, &fd, &st)) return e;
  const std::string path = located.HostPath();
  Access effective = access;
  if (mode == OpenMode::kAppend && access == Access::kRead) effective = Access::kWrite;
  if (DosError e = CheckWriteBits(st, effective, path)) {
    close(fd);
    return e;
  }
  if (DosError e = CheckSharingMode(fd, st, effective, path, sharing_mode)) {
    close(fd);
    return e;
  }
  *file = std::make_unique<PosixFile>(fd, path, mode == OpenMode::kAppend);
  return DosError::Ok();
}

DosError PosixFileSystem::Delete(std::string_view dos_path) {
  ResolvedDosPath located;
  if (DosError e = Locate(dos_path, &located)) return e;
  const std::string path = located.HostPath();
  if (located.below.empty()) return HostError(EISDIR, "unlink", path);
  // A file that another process holds with a sharing mode is in use there: not deleted.
  int fd = -1;
  struct stat st;
  if (!OpenLocated(located, O_RDONLY, &fd, &st, /*quiet=*/true)) {
    DosError e = CheckSharingMode(fd, st, Access::kReadWrite, path);
    close(fd);
    if (e) return e;
  }
  // The name itself goes, in the folder that holds it (a link is removed, never its target).
  ResolvedDosPath folder = located;
  const std::string name = folder.below.back();
  folder.below.pop_back();
  BeneathRefusal refusal;
  int dir = OpenBeneath(folder, O_PATH | O_DIRECTORY, 0, false, &refusal);
  if (dir < 0) {
    int e = errno;
    if (!refusal.link.empty()) return Refused(path, refusal, false);
    return HostError(e, "open (folder)", path);
  }
  // A file that nobody may write is a read-only file, as a DOS emulator maps that attribute,
  // and DOS refuses to delete it (the host would let the owner of the folder do it).
  struct stat own;
  if (fstatat(dir, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(own.st_mode) &&
      (own.st_mode & 0222) == 0) {
    close(dir);
    return HostError(EACCES, "unlink (read-only file)", path);
  }
  int r = unlinkat(dir, name.c_str(), 0);
  int e = errno;
  close(dir);
  if (r != 0) return HostError(e, "unlink", path);
  return DosError::Ok();
}

DosError PosixFileSystem::AcquireSharingGuard(std::string_view dos_path,
                                              std::unique_ptr<SharingGuard>* guard) {
  guard->reset();
  ResolvedDosPath located;
  if (DosError e = Locate(dos_path, &located)) return e;
  const std::string path = located.HostPath();
  int fd = -1;
  struct stat st;
  if (DosError e = OpenLocated(located, O_RDWR | O_CREAT, &fd, &st)) return e;
  if (DosError e = CheckWriteBits(st, Access::kReadWrite, path)) {
    close(fd);
    return e;
  }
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

// A folder holds the package when it has Quorvan.exe beside Quorvan.dat (names matched without
// regard to case).
bool FolderHoldsPackage(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return false;
  bool program = false, catalog = false;
  while (struct dirent* e = readdir(d)) {
    program = program || EqualIgnoringAsciiCase(e->d_name, "Quorvan.exe");
    catalog = catalog || EqualIgnoringAsciiCase(e->d_name, "Quorvan.dat");
  }
  closedir(d);
  return program && catalog;
}

// A host folder named in the environment, in the spelling it has on the disk: a name that does
// not exist as written takes the entry that matches it without regard to case, as every DOS
// name does, so that a folder written in other case than the disk's is still found. A folder
// that cannot be matched stays as written.
namespace {
std::string MatchFolderSpelling(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return folder;
  std::vector<std::string> matched;
  for (const std::string& part : SplitHostPath(folder)) {
    std::optional<std::string> found = MatchEntry(JoinHostPath("/", matched), part);
    if (!found) return folder;
    matched.push_back(*found);
  }
  return JoinHostPath("/", matched);
}
}  // namespace

std::vector<std::string> HostFoldersFromEnvironment(std::string_view quorvan,
                                                    std::string_view path) {
  // The tokens are those the home-directory search reads (host/home_search.h): the folder it
  // takes from QUORVAN, or, when QUORVAN names none, the PATH folders it tests, PATH being
  // shown to the program in DOS form (its ":" as ";").
  auto host_folder = [](const std::string& token) -> std::optional<std::string> {
    if (token.empty() || token.front() != '/' || token.find('\0') != std::string::npos)
      return std::nullopt;
    return MatchFolderSpelling(NormalizeHostDirectory(token));
  };
  std::vector<std::string> folders;
  if (std::optional<std::string> home = QuorvanHomeToken(quorvan)) {
    // A home written with a drive is on the drives: PATH is not searched, no host folder.
    if (std::optional<std::string> folder = host_folder(*home))
      folders.push_back(std::move(*folder));
    return folders;
  }
  std::string dos_path(path);
  std::replace(dos_path.begin(), dos_path.end(), ':', ';');
  for (const std::string& token : HomeSearchTokens(dos_path, kPathTokens)) {
    std::optional<std::string> folder = host_folder(token);
    if (folder && FolderHoldsPackage(*folder)) folders.push_back(std::move(*folder));
  }
  return folders;
}

std::string DriveRootProblem(const std::string& host_root) {
  const uid_t me = geteuid();
  std::deque<std::string> todo;
  for (std::string& name : SplitHostPath(host_root)) todo.push_back(std::move(name));
  std::vector<std::string> at;  // the folders walked so far, every link on the way resolved
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (!at.empty()) at.pop_back();
      continue;
    }
    const std::string folder = JoinHostPath("/", at);
    const std::string path = JoinHostPath(folder, {name});
    struct stat st;
    // What is missing or cannot be looked at is for the opens to report.
    if (lstat(path.c_str(), &st) != 0) return "";
    if (!S_ISLNK(st.st_mode)) {
      at.push_back(std::move(name));
      continue;
    }
    struct stat dir;
    if (stat(folder.c_str(), &dir) != 0) return "";
    const bool link_is_trusted = st.st_uid == me || st.st_uid == 0;
    if (dir.st_uid != me && dir.st_uid != 0)
      return "the link " + path + " lies in " + folder +
             ", which belongs to another account (uid " + std::to_string(dir.st_uid) + ")";
    // In a sticky folder only a link's owner may replace it.
    if ((dir.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
        !((dir.st_mode & S_ISVTX) != 0 && link_is_trusted))
      return "the link " + path + " lies in " + folder + ", which other accounts may change";
    std::string target;
    if (++links > kMaxLinks || !ReadLinkAt(AT_FDCWD, path, &target)) return "";
    if (!target.empty() && target.front() == '/') at.clear();
    std::vector<std::string> parts = SplitHostPath(target);
    todo.insert(todo.begin(), parts.begin(), parts.end());
  }
  return "";
}

std::vector<DriveMapping> UsableDrives(std::vector<DriveMapping> drives, std::string* problems) {
  std::vector<DriveMapping> usable;
  for (DriveMapping& d : drives) {
    const std::string problem = DriveRootProblem(NormalizeHostDirectory(d.host_root));
    if (problem.empty()) {
      usable.push_back(std::move(d));
      continue;
    }
    *problems += "QUORVAN_DRIVES: entry \"" + std::string(1, d.letter) + "=" + d.host_root +
                 "\" ignored: " + problem + ", so the drive could lead anywhere\n";
  }
  return usable;
}

bool PosixFileSystem::CanOpenForReading(std::string_view dos_path) {
  std::unique_ptr<File> file;
  bool sharing_mode = false;
  if (DosError e = OpenShared(dos_path, OpenMode::kBinary, Access::kRead, &file, &sharing_mode)) {
    // A file that another process only locks is there: the open that follows meets the lock
    // and waits for it. Only a sharing mode that denies reading hides the file.
    return e.code == dos::kPermissionDenied && !sharing_mode;
  }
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
  HeldLock held;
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

std::vector<std::string> HostFoldersFromEnvironment() {
  const char* quorvan = getenv("QUORVAN");
  const char* path = getenv("PATH");
  return HostFoldersFromEnvironment(quorvan != nullptr ? quorvan : "", path != nullptr ? path : "");
}

DosError ReadFullyAt(int fd, uint64_t offset, void* buffer, size_t n, size_t* got,
                     const std::string& path) {
  *got = 0;
  char* out = static_cast<char*>(buffer);
  while (*got < n) {
    ssize_t r = pread(fd, out + *got, n - *got, static_cast<off_t>(offset + *got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return TransferError(errno, "pread", path);
    }
    if (r == 0) break;
    *got += static_cast<size_t>(r);
  }
  return DosError::Ok();
}

}  // namespace zelmor

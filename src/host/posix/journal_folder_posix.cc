// The journal folder on a POSIX host. The folder and its files must belong to this account (or
// to root) and be writable by no other: a journal decides what undo writes into the users file,
// and the home directory it lives in is often writable by the board's accounts.
#include "host/posix/journal_folder_posix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "host/posix/files_posix.h"

namespace zelmor {

namespace {

// The byte whose lock says "a pass is writing this journal"; beyond any journal's length, so
// that it never covers what a reader reads.
constexpr off_t kHeldByte = static_cast<off_t>(1) << 62;

// "bbs (uid 1000)", or the number alone when the name is not known.
std::string Named(const char* name, const std::string& number) {
  return name != nullptr ? std::string(name) + " (" + number + ")" : number;
}

std::string AccountName(uid_t uid) {
  struct passwd entry, *found = nullptr;
  char buffer[4096];
  getpwuid_r(uid, &entry, buffer, sizeof buffer, &found);
  return Named(found != nullptr ? found->pw_name : nullptr, "uid " + std::to_string(uid));
}

std::string GroupName(gid_t gid) {
  struct group entry, *found = nullptr;
  char buffer[4096];
  getgrgid_r(gid, &entry, buffer, sizeof buffer, &found);
  return Named(found != nullptr ? found->gr_name : nullptr, "gid " + std::to_string(gid));
}

// Who besides this account (and root) may write the folder or file, in words; empty when
// nobody may.
std::string OthersWhoMayWrite(const struct stat& st) {
  if (st.st_uid != geteuid() && st.st_uid != 0)
    return "it belongs to the account " + AccountName(st.st_uid);
  if ((st.st_mode & S_IWOTH) != 0) return "every account may write it";
  if ((st.st_mode & S_IWGRP) != 0) return "the group " + GroupName(st.st_gid) + " may write it";
  return "";
}

// A refusal: error 75 with EPERM, and the reason in words where the call's name would be.
DosError Untrusted(std::string why, const std::string& path) {
  return DosError{dos::kPathFileAccessError, EPERM, std::move(why), path};
}

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

struct flock HeldRequest(short type) {
  struct flock request;
  std::memset(&request, 0, sizeof request);
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = kHeldByte;
  request.l_len = 1;
  return request;
}

int DataSync(int fd) {
  while (fdatasync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Waits for the disk on behalf of the pass: a helper process forked at the first flush, which
// shares the journal's descriptor and only flushes it when asked and says how it went, so the
// walk goes on meanwhile and the pass itself stays one thread (a second thread would make every
// one of its system calls dearer). The helper keeps no other descriptor, takes no signal, and
// ends with the pass or when its pipe closes. After the fork it runs only async-signal-safe
// calls, so it may be forked from any process.
class BehindSyncer {
 public:
  // Null when no helper can be had.
  static std::unique_ptr<BehindSyncer> Start(int fd) {
    int request[2], reply[2];
    if (pipe2(request, O_CLOEXEC) != 0) return nullptr;
    if (pipe2(reply, O_CLOEXEC) != 0) {
      close(request[0]);
      close(request[1]);
      return nullptr;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) Serve(parent, fd, request[0], reply[1]);
    close(request[0]);
    close(reply[1]);
    if (pid < 0) {
      close(request[1]);
      close(reply[0]);
      return nullptr;
    }
    return std::unique_ptr<BehindSyncer>(new BehindSyncer(pid, request[1], reply[0]));
  }

  ~BehindSyncer() {
    close(request_);  // the helper sees the end of its pipe and ends
    close(reply_);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  // Waits for the flush under way, then starts the next one; the error of the one waited for.
  int Next() {
    const int error = Wait();
    if (error != 0) return error;
    const char go = 's';
    ssize_t r;
    do {
      r = write(request_, &go, 1);
    } while (r < 0 && errno == EINTR);
    if (r != 1) return errno != 0 ? errno : EIO;
    pending_ = true;
    return 0;
  }

  // Waits for the flush under way; its error.
  int Wait() {
    if (!pending_) return 0;
    pending_ = false;
    int error = 0;
    size_t got = 0;
    while (got < sizeof error) {
      ssize_t r = read(reply_, reinterpret_cast<char*>(&error) + got, sizeof error - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return EIO;  // the helper is gone: its flush is not known to have happened
      got += static_cast<size_t>(r);
    }
    return error;
  }

 private:
  BehindSyncer(pid_t pid, int request, int reply) : pid_(pid), request_(request), reply_(reply) {}

  [[noreturn]] static void Serve(pid_t parent, int fd, int request, int reply) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (signal_number != SIGKILL && signal_number != SIGSTOP)
        sigaction(signal_number, &ignore, nullptr);
    }
    // Only the journal and the two pipe ends are kept, on 0, 1 and 2 (by way of copies above
    // every descriptor they could meet).
    const int journal = fcntl(fd, F_DUPFD, 100);
    const int in = fcntl(request, F_DUPFD, 100);
    const int out = fcntl(reply, F_DUPFD, 100);
    if (journal < 0 || in < 0 || out < 0) _exit(1);
    if (dup2(journal, 0) < 0 || dup2(in, 1) < 0 || dup2(out, 2) < 0) _exit(1);
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
      for (int other = 3; other < 65536; ++other) close(other);
    }
    for (;;) {
      char go;
      ssize_t r = read(1, &go, 1);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) _exit(0);
      int error = 0;
      while (fdatasync(0) != 0) {
        if (errno != EINTR) {
          error = errno;
          break;
        }
      }
      if (write(2, &error, sizeof error) != static_cast<ssize_t>(sizeof error)) _exit(1);
    }
  }

  pid_t pid_;
  int request_, reply_;
  bool pending_ = false;
};

class PosixJournalFile : public JournalFile {
 public:
  PosixJournalFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixJournalFile() override {
    syncer_.reset();
    close(fd_);
  }

  DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    return ReadFullyAt(fd_, offset, buffer, n, got, path_);
  }

  DosError Length(uint64_t* length) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return HostError(errno, "fstat", path_);
    *length = static_cast<uint64_t>(st.st_size);
    return DosError::Ok();
  }

  DosError Truncate(uint64_t length) override {
    while (ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) return HostError(errno, "ftruncate", path_);
    }
    return DosError::Ok();
  }

  DosError Append(std::string_view bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t r = write(fd_, bytes.data() + done, bytes.size() - done);
      if (r < 0) {
        if (errno == EINTR) continue;
        return HostError(errno, "write", path_);
      }
      if (r == 0) return HostError(ENOSPC, "write", path_);
      done += static_cast<size_t>(r);
    }
    return DosError::Ok();
  }

  DosError Sync() override {
    if (syncer_ != nullptr) {
      if (int e = syncer_->Wait()) return HostError(e, "fdatasync", path_);
    }
    if (int e = DataSync(fd_)) return HostError(e, "fdatasync", path_);
    return DosError::Ok();
  }

  DosError SyncBehind() override {
    if (syncer_ == nullptr && !no_helper_) {
      syncer_ = BehindSyncer::Start(fd_);
      no_helper_ = syncer_ == nullptr;
    }
    // No helper to be had: the pass waits for the disk itself.
    if (syncer_ == nullptr) return Sync();
    if (int e = syncer_->Next()) return HostError(e, "fdatasync", path_);
    return DosError::Ok();
  }

  DosError Hold() {
    struct flock request = HeldRequest(F_WRLCK);
    if (fcntl(fd_, F_OFD_SETLK, &request) == 0) return DosError::Ok();
    int e = errno;
    if (e == EAGAIN || e == EACCES) return DosError{dos::kPermissionDenied, e, "held", path_};
    // A file system without locks still keeps the journal; it only cannot say it is in use.
    if (e == EINVAL || e == ENOLCK || e == EOPNOTSUPP) return DosError::Ok();
    return HostError(e, "fcntl(F_OFD_SETLK)", path_);
  }

 private:
  int fd_;
  std::string path_;
  std::unique_ptr<BehindSyncer> syncer_;
  bool no_helper_ = false;
};

class PosixJournalFolder : public JournalFolder {
 public:
  PosixJournalFolder(int dir_fd, std::string path) : dir_fd_(dir_fd), path_(std::move(path)) {}
  ~PosixJournalFolder() override { close(dir_fd_); }

  DosError List(std::vector<std::string>* names) override {
    names->clear();
    int fd = dup(dir_fd_);
    if (fd < 0) return HostError(errno, "dup", path_);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      int e = errno;
      close(fd);
      return HostError(e, "fdopendir", path_);
    }
    rewinddir(dir);
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (!PlainName(name)) continue;
      struct stat st;
      if (fstatat(dir_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        continue;
      names->push_back(std::move(name));
    }
    closedir(dir);
    return DosError::Ok();
  }

  DosError Create(const std::string& name, std::unique_ptr<JournalFile>* file) override {
    file->reset();
    const std::string path = PathOf(name);
    if (!PlainName(name)) return DosError{dos::kBadFileName, EINVAL, "create", path};
    int fd = openat(dir_fd_, name.c_str(),
                    O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return HostError(errno, "openat (new journal)", path);
    auto opened = std::make_unique<PosixJournalFile>(fd, path);
    if (DosError e = opened->Hold()) return e;
    *file = std::move(opened);
    return DosError::Ok();
  }

  DosError Open(const std::string& name, bool for_append,
                std::unique_ptr<JournalFile>* file) override {
    file->reset();
    const std::string path = PathOf(name);
    if (!PlainName(name)) return DosError{dos::kBadFileName, EINVAL, "open", path};
    int flags = (for_append ? O_RDWR | O_APPEND : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = openat(dir_fd_, name.c_str(), flags);
    if (fd < 0) {
      // A symbolic link in the journal's place is not a journal.
      if (errno == ELOOP) return Untrusted("it is a symbolic link", path);
      return HostError(errno, "openat (journal)", path);
    }
    auto opened = std::make_unique<PosixJournalFile>(fd, path);
    struct stat st;
    if (fstat(fd, &st) != 0) return HostError(errno, "fstat", path);
    if (!S_ISREG(st.st_mode)) return Untrusted("it is not a plain file", path);
    const std::string others = OthersWhoMayWrite(st);
    if (!others.empty()) return Untrusted(others, path);
    if (for_append) {
      if (DosError e = opened->Hold()) return e;
    }
    *file = std::move(opened);
    return DosError::Ok();
  }

  bool HeldElsewhere(const std::string& name) override {
    if (!PlainName(name)) return false;
    int fd = openat(dir_fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock request = HeldRequest(F_WRLCK);
    bool held = fcntl(fd, F_OFD_GETLK, &request) == 0 && request.l_type != F_UNLCK;
    close(fd);
    return held;
  }

  DosError Remove(const std::string& name) override {
    const std::string path = PathOf(name);
    if (!PlainName(name)) return DosError{dos::kBadFileName, EINVAL, "unlink", path};
    if (unlinkat(dir_fd_, name.c_str(), 0) != 0) return HostError(errno, "unlinkat", path);
    return DosError::Ok();
  }

  DosError FreeBytes(uint64_t* bytes) override {
    struct statvfs st;
    if (fstatvfs(dir_fd_, &st) != 0) return HostError(errno, "fstatvfs", path_);
    *bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return DosError::Ok();
  }

 private:
  std::string PathOf(const std::string& name) const {
    return path_.empty() || path_.back() == '/' ? path_ + name : path_ + "/" + name;
  }

  int dir_fd_;
  std::string path_;
};

int OpenDirectory(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

DosError PosixJournalFolders::Open(const std::string& host_path, bool create,
                                   std::unique_ptr<JournalFolder>* folder) {
  folder->reset();
  if (host_path.empty()) return DosError{dos::kBadFileName, EINVAL, "open (journal folder)", ""};
  int fd = OpenDirectory(host_path);
  if (fd < 0 && errno == ENOENT && create) {
    if (mkdir(host_path.c_str(), 0700) != 0 && errno != EEXIST)
      return HostError(errno, "mkdir (journal folder)", host_path);
    fd = OpenDirectory(host_path);
  }
  if (fd < 0) {
    int e = errno;
    // O_NOFOLLOW with O_DIRECTORY on a symbolic link gives ENOTDIR on Linux (ELOOP elsewhere),
    // as for a file that is not a folder: only a look at the name itself tells them apart.
    struct stat named;
    if ((e == ELOOP || e == ENOTDIR) && lstat(host_path.c_str(), &named) == 0 &&
        S_ISLNK(named.st_mode))
      return Untrusted("it is a symbolic link", host_path);
    if (e == ENOENT || e == ENOTDIR)
      return DosError{dos::kPathNotFound, e, "open (journal folder)", host_path};
    return HostError(e, "open (journal folder)", host_path);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return HostError(e, "fstat (journal folder)", host_path);
  }
  const std::string others = OthersWhoMayWrite(st);
  if (!others.empty()) {
    close(fd);
    return Untrusted(others, host_path);
  }
  *folder = std::make_unique<PosixJournalFolder>(fd, host_path);
  return DosError::Ok();
}

std::unique_ptr<JournalFolders> MakeHostJournalFolders() {
  return std::make_unique<PosixJournalFolders>();
}

}  // namespace zelmor

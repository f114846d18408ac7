// The hand-off's host side on POSIX: the folder opened once and every name used beneath its
// descriptor with O_NOFOLLOW, inotify on it, the pass started with posix_spawn and its output in
// an unnamed file, SIGTERM and SIGINT turned into a stop that a running pass outlives.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "host/handoff_host.h"

// Gives the caller a folder object that lists, reads, places, renames and locks files through one
// open descriptor, and a way to run a program and collect what it prints. OpenHandOffFolder walks
// the path, sets up the watch if asked, and hands both descriptors to PosixHandOffFolder, which
// closes them. The signal handler and the folder's wait share stop_code and stop_pipe: the handler
// stores the code, then writes a byte that wakes poll. InstallStopRequest must run before a signal
// can be turned into a stop this way. RunPassProgram blocks until the program has ended, whatever
// signals arrive meanwhile.
extern char** environ;

namespace zelmor {
namespace {

// Takes the error as a number because posix_spawn returns its error instead of setting errno.
std::string Why(const std::string& what, int error) { return what + ": " + strerror(error); }

// Written in a signal handler and read outside it, hence this type. 0 means no stop was asked for.
volatile sig_atomic_t stop_code = 0;
int stop_pipe[2] = {-1, -1};

void OnStopSignal(int signal_number) {
  // The handler may run between a failed call and the test of its errno, so it puts back the value
  // that write could change.
  const int saved = errno;
  // The first signal decides the code and later ones leave it alone. The codes follow the shell's
  // 128 plus signal number: SIGINT is 2, giving 130, and SIGTERM is 15, giving 143.
  if (stop_code == 0) stop_code = signal_number == SIGINT ? 130 : 143;
  if (stop_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(stop_pipe[1], &byte, 1);
  }
  errno = saved;
}

// Keeps a lock for as long as the object lives. The lock belongs to the open file description, so
// closing the descriptor in the destructor is what releases it.
class PosixHold : public FileHold {
 public:
  explicit PosixHold(int fd) : fd_(fd) {}
  ~PosixHold() override { close(fd_); }

 private:
  int fd_;
};

// The zeroed start and length mean from the first byte to the end of the file, however far it
// grows. The zeroed l_pid is required by the F_OFD_ lock commands.
struct flock WholeFileLock(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

class PosixHandOffFolder : public HandOffFolder {
 public:
  // Takes ownership of both descriptors. A watch_fd of -1 means no watch, and WaitForChange then
  // waits only for a stop or the timeout.
  PosixHandOffFolder(std::string path, int fd, int watch_fd)
      : path_(std::move(path)), fd_(fd), watch_fd_(watch_fd) {}
  ~PosixHandOffFolder() override {
    close(fd_);
    if (watch_fd_ >= 0) close(watch_fd_);
  }

  const std::string& path() const override { return path_; }

  // Fills in at most limit entries, in the order readdir gives them, so a result of exactly limit
  // entries may have been cut short. Links are reported as links, with their own time, not that of
  // their target.
  bool List(size_t limit, std::vector<FolderEntry>* entries, std::string* why) override {
    entries->clear();
    // Opening "." anew gives the listing a read position of its own. A dup of fd_ would share one,
    // and a second listing would start where the first ended.
    const int copy = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) {
      *why = Why("cannot open the folder", errno);
      return false;
    }
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
      *why = Why("cannot read the folder", errno);
      // Only a successful fdopendir takes the descriptor over. After that closedir closes it.
      close(copy);
      return false;
    }
    while (entries->size() < limit) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) break;
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since
      FolderEntry found;
      found.name = name;
      found.written = st.st_mtime;
      if (S_ISREG(st.st_mode)) {
        found.kind = FolderEntry::Kind::kFile;
      } else if (S_ISDIR(st.st_mode)) {
        found.kind = FolderEntry::Kind::kFolder;
      } else if (S_ISLNK(st.st_mode)) {
        found.kind = FolderEntry::Kind::kLink;
      } else {
        found.kind = FolderEntry::Kind::kOther;
      }
      entries->push_back(std::move(found));
    }
    closedir(dir);
    return true;
  }

  Moved Rename(const std::string& from, const std::string& to, std::string* why) override {
    // RENAME_NOREPLACE, where the file system has it; else a hard link and the old name's
    // removal, which fails the same way when the new name is taken.
    if (renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) return Moved::kDone;
    if (errno == ENOENT) return Moved::kGone;
    if (errno == EEXIST) return Moved::kTaken;
    // These two errors mean that the file system or the kernel lacks the no-replace rename. Other
    // errors are real failures, and the hard link is not tried for them.
    if (errno != EINVAL && errno != ENOSYS) {
      *why = Why("cannot rename", errno);
      return Moved::kFailed;
    }
    if (linkat(fd_, from.c_str(), fd_, to.c_str(), 0) != 0) {
      if (errno == ENOENT) return Moved::kGone;
      if (errno == EEXIST) return Moved::kTaken;
      *why = Why("cannot rename", errno);
      return Moved::kFailed;
    }
    unlinkat(fd_, from.c_str(), 0);
    return Moved::kDone;
  }

  // Reads at most limit + 1 bytes, so the caller can tell a file that is too long: with a limit of
  // 100, a result of 101 bytes means there was more than allowed. This still returns true, and the
  // caller must compare the size.
  bool ReadPlain(const std::string& name, size_t limit, std::string* bytes,
                 std::string* why) override {
    bytes->clear();
    // O_NONBLOCK keeps the open from waiting when the name is a pipe without a writer. The type is
    // checked on the descriptor afterwards, so the file tested is the file read.
    const int fd =
        openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      *why = errno == ELOOP ? "it is a link" : Why("cannot open it", errno);
      return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      *why = "it is not a plain file";
      return false;
    }
    bytes->resize(limit + 1);
    size_t got = 0;
    while (got < bytes->size()) {
      const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *why = Why("cannot read it", errno);
        close(fd);
        return false;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    bytes->resize(got);
    close(fd);
    return true;
  }

  // Writes the bytes under a fresh temporary name, syncs them and only then renames, so a reader
  // of the final name never finds a half-written file. With replace false a name already in use
  // gives kTaken and its file stays as it was. On failure the temporary file is removed.
  Moved Place(const std::string& name, std::string_view bytes, bool replace,
              std::string* why) override {
    std::string fresh;
    int fd = -1;
    std::random_device random;
    // O_EXCL makes a name clash fail with EEXIST, and only that error is worth another random
    // name. Any other error ends the loop at once.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
      fresh = ".zelmor-event." + std::to_string(getpid()) + "." + std::to_string(random());
      fd = openat(fd_, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      *why = Why("cannot create a file", errno);
      return Moved::kFailed;
    }
    fchmod(fd, 0644);  // whatever the umask: the emulator's account reads it
    size_t written = 0;
    bool ok = true;
    while (written < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *why = Why("cannot write", errno);
        ok = false;
        break;
      }
      written += static_cast<size_t>(n);
    }
    if (ok && fsync(fd) != 0) {
      *why = Why("cannot write", errno);
      ok = false;
    }
    if (close(fd) != 0 && ok) {
      *why = Why("cannot write", errno);
      ok = false;
    }
    Moved result = Moved::kFailed;
    if (ok && replace) {
      if (renameat(fd_, fresh.c_str(), fd_, name.c_str()) == 0) return Moved::kDone;
      *why = Why("cannot rename", errno);
    } else if (ok) {
      result = Rename(fresh, name, why);
      if (result == Moved::kDone) return result;
      // Gone would here refer to the temporary file, which the caller knows nothing of, so it is
      // reported as a plain failure.
      if (result == Moved::kGone) result = Moved::kFailed;
    }
    unlinkat(fd_, fresh.c_str(), 0);
    return result;
  }

  bool Remove(const std::string& name) override { return unlinkat(fd_, name.c_str(), 0) == 0; }

  bool RemoveFolder(const std::string& name) override {
    return unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
  }

  // Read locks do not exclude each other, so two holds on one file both succeed. Null means that
  // the file could not be opened or locked.
  std::unique_ptr<FileHold> Hold(const std::string& name) override {
    // A read lock needs only read access: the request may belong to the emulator's account.
    const int fd = openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct flock lock = WholeFileLock(F_RDLCK);
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<PosixHold>(fd);
  }

  // Asks whether a write lock could be set, without setting it; any read lock stands in its way. A
  // hold taken by this same process counts too, since it sits on another open file description.
  // Closing the probe's descriptor leaves that hold in place, which ordinary per-process locks
  // would not allow. A file that cannot be opened counts as not held.
  bool HeldElsewhere(const std::string& name) override {
    const int fd = openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock = WholeFileLock(F_WRLCK);
    const bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return held;
  }

  // True means look again: a change, a stop, an interrupting signal or just the timeout. False
  // means that waiting itself no longer works.
  bool WaitForChange(int milliseconds) override {
    pollfd fds[2] = {{stop_pipe[0], POLLIN, 0}, {watch_fd_, POLLIN, 0}};
    const nfds_t count = watch_fd_ >= 0 ? 2 : 1;
    // A signal arriving after this test but before poll is not lost, because its byte is already
    // in the pipe and poll returns at once.
    if (StopRequested() != 0) return true;
    const int ready = poll(fds, count, milliseconds);
    if (ready < 0) return errno == EINTR;
    if (count == 2 && (fds[1].revents & POLLIN) != 0) {
      // The events only say that something changed: the folder is read anew in any case.
      alignas(inotify_event) char events[8192];
      // Empties the queue, or the next poll would return immediately. The loop ends because the
      // descriptor is non-blocking and read fails once nothing is left.
      while (read(watch_fd_, events, sizeof events) > 0) {
      }
    }
    if (count == 2 && (fds[1].revents & (POLLERR | POLLHUP)) != 0) return false;
    return true;
  }

 private:
  std::string path_;
  int fd_;
  int watch_fd_;
};

// Opens a folder name by name from the current directory (or the root), never through a
// symbolic link that another account may have made: the folders lie in the board, which the
// board's accounts can write, and zelmor-event may run as root. A link that belongs to root or
// to this account (the sysop's own set-up, /srv pointing elsewhere) is followed. -1 with errno,
// and *refused naming the link when one was refused.
int OpenFolderWithoutForeignLinks(const std::string& path, std::string* refused) {
  int at = open(path.starts_with("/") ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return -1;
  // Builds the path as walked so far, for the message: "a/b" becomes "./a" and then "./a/b".
  std::string walked = path.starts_with("/") ? "" : ".";
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    walked += "/" + name;
    int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // With O_DIRECTORY and O_NOFOLLOW together a link may be reported by either error, so the
    // entry itself is examined to tell a link from a plain file.
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      struct stat link;
      if (fstatat(at, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
        if (link.st_uid != 0 && link.st_uid != geteuid()) {
          *refused = walked;
          close(at);
          errno = ELOOP;
          return -1;
        }
        next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      } else {
        errno = ENOTDIR;
      }
    }
    // The close that follows may change errno, which the caller reads to choose its message.
    const int error = errno;
    close(at);
    if (next < 0) {
      errno = error;
      return -1;
    }
    at = next;
  }
  return at;
}

}  // namespace

std::unique_ptr<HandOffFolder> OpenHandOffFolder(const std::string& host_path, bool watch,
                                                 std::string* why) {
  std::string refused;
  const int fd = OpenFolderWithoutForeignLinks(host_path, &refused);
  if (fd < 0) {
    if (!refused.empty()) {
      *why = "the folder " + host_path + " is reached through " + refused +
             ", a link that another account may have put there: not used";
    } else {
      *why = errno == ENOENT || errno == ENOTDIR
                 ? "the folder " + host_path + " is missing"
                 : Why("cannot open the folder " + host_path, errno);
    }
    return nullptr;
  }
  // The watch is on the folder opened (through its descriptor, so no link swapped in since can
  // lead it elsewhere), and stands before the folder is first read: no request slips in between.
  int watch_fd = -1;
  // Without a watch the descriptor stays -1. The events cover new names, files closed after
  // writing and files renamed into the folder, which is how Place delivers.
  if (watch) {
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_fd < 0 ||
        inotify_add_watch(watch_fd, opened.c_str(),
                          IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
      *why = Why("cannot watch the folder " + host_path, errno);
      if (watch_fd >= 0) close(watch_fd);
      close(fd);
      return nullptr;
    }
  }
  return std::make_unique<PosixHandOffFolder>(host_path, fd, watch_fd);
}

int64_t HostNow() { return static_cast<int64_t>(time(nullptr)); }

// Gives local time, such as "2024-01-02 03:04:05", which is 19 characters and fits the buffer with
// its end mark.
std::string HostTimestamp(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  localtime_r(&t, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Runs the program to its end and returns its exit code and everything it printed. If started is
// false, why holds the reason and there is no exit code to use. The program must be given as a
// path, since posix_spawn does not search PATH.
PassRun RunPassProgram(const std::string& program, const std::vector<std::string>& argv) {
  PassRun run;
  // The output goes to an unnamed file: a pipe would need reading while the pass runs.
  const char* temporary = getenv("TMPDIR");
  std::string name = std::string(temporary != nullptr && *temporary == '/' ? temporary : "/tmp") +
                     "/zelmor-event.XXXXXX";
  const int out = mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) {
    run.why = Why("cannot make a file for its output", errno);
    return run;
  }
  // The file lives on without a name until the last descriptor to it is closed, so nothing is left
  // behind even if this process dies.
  unlink(name.c_str());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  // Both streams share one file position, so errors and normal output follow each other in the
  // order written and do not overwrite one another.
  posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Ignored signals stay ignored across an exec, so without this the program would inherit the
  // ignored SIGPIPE that InstallStopRequest sets.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    run.why = Why("cannot start " + program, spawned);
    close(out);
    return run;
  }
  run.started = true;
  int status = 0;
  // A stop asked for meanwhile interrupts the wait, not the pass: it ends first.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  } else {
    // A program killed by a signal gets the shell's form of code: SIGKILL is 9, giving 137.
    run.exit_code = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  char block[65536];
  off_t offset = 0;
  for (;;) {
    // The program's writes moved the shared file position to the end, so the reading keeps its own
    // offset, starting at 0.
    const ssize_t n = pread(out, block, sizeof block, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(block, static_cast<size_t>(n));
    offset += n;
  }
  close(out);
  return run;
}

// Looks beside the running executable first, then through PATH in order, and returns an empty
// string when nothing is found.
std::string FindPassProgram(const std::string& name) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string folder(self, static_cast<size_t>(n));
    // Keeps the final slash: "/opt/x/tool" has its last slash at 6 and is cut to 7 characters,
    // "/opt/x/".
    folder.resize(folder.rfind('/') + 1);
    const std::string beside = folder + name;
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  const char* path = getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    // Only absolute folders: an empty or relative entry would be the current directory.
    if (!folder.empty() && folder[0] == '/') {
      const std::string candidate = folder + "/" + name;
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    // For "/usr/bin:/bin", 13 characters long, start goes from 0 to 9 to 14, which ends the loop.
    start = end + 1;
  }
  return "";
}

// The pipe is made before the handlers are set, so the first signal already finds it, and a second
// call keeps the same pipe. Its write end is non-blocking, so a full pipe cannot hang the handler.
void InstallStopRequest() {
  if (stop_pipe[0] < 0 && pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    // With -1 the handler skips its write and poll ignores the entry. A signal that arrives during
    // poll still interrupts it.
    stop_pipe[0] = stop_pipe[1] = -1;
  }
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait in the folder returns at once
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// Returns 0 while no stop was asked for, else 130 or 143.
int StopRequested() { return stop_code; }

// Replaces an existing value. Programs started later by RunPassProgram see it, since they are
// given environ.
void SetHostEnvironmentVariable(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace zelmor

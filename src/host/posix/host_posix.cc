// The host's environment (PATH shown in DOS form), the command tail, the monotonic clock and the
// program runner (found without regard to case, started with an argument vector, never through
// a shell).
#include "host/posix/host_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "text/ascii.h"
#include "text/cp437.h"

extern char** environ;

namespace zelmor {

namespace {

// "PATH=/usr/bin:/bin" as the program sees it: "PATH=/usr/bin;/bin".
std::string ShownEntry(const std::string& entry) {
  if (entry.rfind("PATH=", 0) != 0) return entry;
  std::string shown = entry;
  for (size_t i = 5; i < shown.size(); ++i) {
    if (shown[i] == ':') shown[i] = ';';
  }
  return shown;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return access(path.c_str(), X_OK) == 0;
}

// Why a program found at path is not one to run: the board's folders (the current directory is
// searched first) are often writable by the BBS accounts and door programs while the pass runs
// as root, so a program file must belong to this account or to root and be writable by nobody
// else, and so must the folder that holds it (unless that folder is sticky, as /tmp is, where
// only a file's owner may replace it). Empty when it may run.
std::string TrustProblem(const std::string& path) {
  const uid_t me = geteuid();
  struct stat file;
  if (stat(path.c_str(), &file) != 0) return std::strerror(errno);
  if (file.st_uid != me && file.st_uid != 0)
    return "it belongs to another account (uid " + std::to_string(file.st_uid) + ")";
  if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other accounts may change it";
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::strerror(errno);
  std::string folder(real);
  std::free(real);
  folder = folder.substr(0, std::max<size_t>(folder.rfind('/'), 1));
  struct stat dir;
  if (stat(folder.c_str(), &dir) != 0) return std::strerror(errno);
  if (dir.st_uid != me && dir.st_uid != 0)
    return "its folder " + folder + " belongs to another account";
  if ((dir.st_mode & S_IWOTH) != 0 && (dir.st_mode & S_ISVTX) == 0)
    return "any account may replace it in its folder " + folder;
  return "";
}

// A candidate that may run; one that may not is noted in *passed_over and the search goes on.
bool MayRun(const std::string& path, std::vector<std::string>* passed_over) {
  if (!IsExecutableFile(path)) return false;
  const std::string problem = TrustProblem(path);
  if (problem.empty()) return true;
  passed_over->push_back(path + ": " + problem);
  return false;
}

// The program called `name` in dir: the exact spelling first, then the entries that match
// without regard to case, in byte order; the first that is an executable regular file that
// may run (see TrustProblem).
std::optional<std::string> FindInDirectory(const std::string& dir, const std::string& name,
                                           std::vector<std::string>* passed_over) {
  std::string exact = JoinPath(dir, name);
  if (MayRun(exact, passed_over)) return exact;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> candidates;
  while (struct dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry != name && EqualIgnoringAsciiCase(entry, name)) candidates.emplace_back(entry);
  }
  closedir(d);
  std::sort(candidates.begin(), candidates.end());
  for (const std::string& c : candidates) {
    std::string path = JoinPath(dir, c);
    if (MayRun(path, passed_over)) return path;
  }
  return std::nullopt;
}

// Why a program could not be started, in words a sysop can act on. A DOS program copied in
// with its execute bit set (or a script without its "#!" line) is a file the host cannot run.
std::string SpawnFailureReason(int e) {
  switch (e) {
    case ENOEXEC:
      return "not a program this host can run";
    case EACCES:
      return "permission denied";
    default:
      return std::strerror(e);
  }
}

}  // namespace

bool SetProcessVariable(const std::string& name, const std::string& value) {
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}

// The program sees PATH in DOS form.
PosixEnvironment::PosixEnvironment(std::vector<std::string> entries, std::vector<std::string> args)
    : HostEnvironment(std::move(entries), std::move(args), /*names_without_case=*/false) {
  for (std::string& entry : entries_) entry = ShownEntry(entry);
}

uint64_t PosixClock::Micros() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void PosixClock::Sleep(uint64_t micros) {
  struct timespec left;
  left.tv_sec = static_cast<time_t>(micros / 1000000u);
  left.tv_nsec = static_cast<long>((micros % 1000000u) * 1000u);
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

PosixProgramRunner::PosixProgramRunner(std::string current_directory, std::string host_path,
                                       Display* display)
    : current_directory_(std::move(current_directory)),
      host_path_(std::move(host_path)),
      display_(display) {}

std::optional<std::string> PosixProgramRunner::Search(const std::string& name,
                                                      SpawnResult* result) const {
  std::optional<std::string> program;
  if (name.find('/') != std::string::npos) {
    // A host path names the program itself; relative ones start at the current directory.
    std::string path = name.front() == '/' ? name : JoinPath(current_directory_, name);
    result->searched.push_back(path);
    if (MayRun(path, &result->passed_over)) program = path;
  } else {
    result->searched.push_back(current_directory_);
    program = FindInDirectory(current_directory_, name, &result->passed_over);
    size_t pos = 0;
    while (!program && pos <= host_path_.size()) {
      size_t end = host_path_.find(':', pos);
      if (end == std::string::npos) end = host_path_.size();
      std::string dir = host_path_.substr(pos, end - pos);
      pos = end + 1;
      if (dir.empty()) continue;  // the current directory was searched first
      if (dir.front() != '/') dir = JoinPath(current_directory_, dir);
      result->searched.push_back(dir);
      program = FindInDirectory(dir, name, &result->passed_over);
    }
  }
  return program;
}

SpawnResult PosixProgramRunner::Locate(const std::string& name) {
  SpawnResult result;
  if (!SpawnArgumentsPassable({name}, &result)) return result;
  const std::optional<std::string> program = Search(name, &result);
  if (!program) {
    result.kind = SpawnResult::Kind::kNotFound;
    return result;
  }
  result.searched.clear();
  result.program = *program;
  // What the kernel starts: a program of this host's own format, or a script with its "#!"
  // line. A DOS program with its execute bit set is neither.
  // Opened without waiting: a pipe put in the file's place since the search would block.
  char magic[4] = {};
  ssize_t got = 0;
  const int fd = open(program->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    do {
      got = read(fd, magic, sizeof magic);
    } while (got < 0 && errno == EINTR);
    close(fd);
  }
  const bool elf = got == 4 && std::memcmp(magic,
                                           "\x7f"
                                           "ELF",
                                           4) == 0;
  const bool script = got >= 2 && magic[0] == '#' && magic[1] == '!';
  if (!elf && !script) {
    result.kind = SpawnResult::Kind::kFailed;
    result.reason = SpawnFailureReason(ENOEXEC);
  }
  return result;
}

SpawnResult PosixProgramRunner::Run(const std::vector<std::string>& argv) {
  SpawnResult result;
  if (!SpawnArgumentsPassable(argv, &result)) return result;

  std::optional<std::string> program = Search(argv[0], &result);
  if (!program) {
    result.kind = SpawnResult::Kind::kNotFound;
    return result;
  }
  result.searched.clear();
  result.program = *program;

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The program starts with the default signal handling and an empty signal mask, whatever
  // this process has set up for its own terminal, and in the current directory.
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  if (posix_spawnattr_init(&attr) != 0) {
    result.kind = SpawnResult::Kind::kNoMemory;
    return result;
  }
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attr);
    result.kind = SpawnResult::Kind::kNoMemory;
    return result;
  }
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (!current_directory_.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, current_directory_.c_str());
  }

  if (display_ != nullptr) display_->Suspend();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program->c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.reason = SpawnFailureReason(rc);
    if (rc == ENOMEM || rc == EAGAIN) {
      result.kind = SpawnResult::Kind::kNoMemory;
    } else if (rc == ENOENT) {
      result.kind = SpawnResult::Kind::kNotFound;
    } else {
      result.kind = SpawnResult::Kind::kFailed;
    }
  } else {
    int status = 0;
    pid_t w;
    do {
      w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (w < 0) {
      result.kind = SpawnResult::Kind::kFailed;
      result.reason = SpawnFailureReason(errno);
    } else if (WIFEXITED(status)) {
      result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.exit_code = 128 + WTERMSIG(status);
    }
  }
  if (display_ != nullptr) display_->Resume();
  return result;
}

}  // namespace zelmor

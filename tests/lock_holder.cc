/*
 * Runs a forked child that tries file locks on request, so that a test can meet locks held by
 * another process. The constructor sets up one pipe each way and forks; the child opens the file
 * itself and loops over fixed-size requests, answering each with one byte, 'y' or 'n'. Command
 * sends a request and blocks for its answer, so the lock attempt is over when it returns. Closing
 * the request pipe ends the child.
 */
#include "lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_write.h"

namespace zelmor::testing {

namespace {

struct Request {
  char op;
  off_t start;
  off_t length;
};

// A pipe may deliver fewer bytes than asked, so this reads on until n have come; end of input or
// an error gives false.
bool ReadAll(int fd, void* data, size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

[[noreturn]] void ServeLocks(int fd, LockCalls calls, int in, int out) {
  Request req;
  while (ReadAll(in, &req, sizeof req)) {
    if (req.op == 'F' || req.op == 'f') {
      char answer =
          fd >= 0 && flock(fd, req.op == 'F' ? LOCK_EX | LOCK_NB : LOCK_UN) == 0 ? 'y' : 'n';
      if (!WriteAllToHost(out, &answer, 1)) break;
      continue;
    }
    // Zeroed because Linux demands an l_pid of 0 for open-file-description locks.
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = req.op == 'r' ? F_RDLCK : req.op == 'w' ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = req.start;
    fl.l_len = req.length;
    const int command = calls == LockCalls::kClassic ? F_SETLK : F_OFD_SETLK;
    char answer = fd >= 0 && fcntl(fd, command, &fl) == 0 ? 'y' : 'n';
    if (!WriteAllToHost(out, &answer, 1)) break;
  }
  // Skips exit handlers and the flushing of stdio buffers that the fork copied from the test.
  _exit(0);
}

}  // namespace

LockHolder::LockHolder(const std::string& host_path, bool read_only, LockCalls calls) {
  int down[2], up[2];
  if (pipe2(down, O_CLOEXEC) != 0) return;
  if (pipe2(up, O_CLOEXEC) != 0) {
    close(down[0]);
    close(down[1]);
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Only the pipe ends stay: a descriptor inherited from the test would share its open file
    // description, and with it the test's own OFD locks.
    long max_fd = sysconf(_SC_OPEN_MAX);
    if (max_fd < 0 || max_fd > 65536) max_fd = 65536;
    for (int fd = 3; fd < max_fd; ++fd) {
      if (fd != down[0] && fd != up[1]) close(fd);
    }
    // A failed open does not end the child: fd is then -1 and each request is answered 'n'.
    int fd = open(host_path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    ServeLocks(fd, calls, down[0], up[1]);
  }
  // With the parent's copy of up[1] closed, a read from a dead child meets end of input instead of
  // blocking.
  close(down[0]);
  close(up[1]);
  if (pid < 0) {
    close(down[1]);
    close(up[0]);
    return;
  }
  pid_ = pid;
  to_child_ = down[1];
  from_child_ = up[0];
}

LockHolder::~LockHolder() {
  if (pid_ <= 0) return;
  close(to_child_);  // the child ends at the end of its input
  close(from_child_);
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

// False means a refused lock, but also a child that never started or a broken exchange.
bool LockHolder::Command(char op, off_t start, off_t length) {
  if (pid_ <= 0) return false;
  Request req;
  std::memset(&req, 0, sizeof req);
  req.op = op;
  req.start = start;
  req.length = length;
  char answer = 'n';
  if (!WriteAllToHost(to_child_, reinterpret_cast<const char*>(&req), sizeof req) ||
      !ReadAll(from_child_, &answer, 1))
    return false;
  return answer == 'y';
}

}  // namespace zelmor::testing

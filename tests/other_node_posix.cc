// Another node on a POSIX host: a second real process (LockHolder) and a forked look.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lock_holder.h"
#include "other_node.h"

namespace zelmor::testing {

struct OtherNode::Host {
  std::string path;
  std::unique_ptr<LockHolder> holder;
  off_t start = 0, length = 0;
};

OtherNode::OtherNode(const std::string& host_path) : host_(std::make_unique<Host>()) {
  host_->path = host_path;
}
OtherNode::~OtherNode() = default;

// The second process opens the file for reading only for a sharing mode's read lock, for
// reading and writing for a whole-file write lock.
bool OtherNode::HoldDenyWrite() {
  host_->holder = std::make_unique<LockHolder>(host_->path, /*read_only=*/true);
  host_->start = kSharingModeOffset;
  host_->length = 1;
  return host_->holder->started() && host_->holder->ReadLock(host_->start, host_->length);
}

bool OtherNode::LockWholeFile() {
  host_->holder = std::make_unique<LockHolder>(host_->path, /*read_only=*/false);
  host_->start = 0;
  host_->length = 0;
  return host_->holder->started() && host_->holder->WriteLock(0, 0);
}

bool OtherNode::Release() {
  return host_->holder != nullptr && host_->holder->Unlock(host_->start, host_->length);
}

bool UnderWine() { return false; }

// The child looks with a lock test of its own open file description (a forked child would
// share the parent's view of the guards it holds).
int OpenSeenByAnotherProcess(const std::string& host_path) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(host_path.c_str(), O_RDWR);
    if (fd < 0) _exit(2);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kSharingModeOffset;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) _exit(3);
    _exit(fl.l_type == F_UNLCK ? 0 : 70);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zelmor::testing

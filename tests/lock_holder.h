// A second real process for lock tests: a forked child that takes and drops fcntl locks on one
// file on command (as a DOS emulator does for another node): classic POSIX locks, as one
// emulator takes them, or open-file-description locks, as another does, and flock on a lock
// file of its own, as that other one keeps sharing modes. It answers each command through a
// pipe, so tests synchronise without sleeping.
#pragma once

#include <sys/types.h>

#include <string>

namespace zelmor::testing {

// The kind of fcntl lock the child takes.
enum class LockCalls { kClassic, kOpenFileDescription };

class LockHolder {
 public:
  // Starts the child, which opens host_path for reading and writing (or reading only).
  explicit LockHolder(const std::string& host_path, bool read_only = false,
                      LockCalls calls = LockCalls::kClassic);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // In the child, without waiting: true when the lock was taken.
  bool ReadLock(off_t start, off_t length) { return Command('r', start, length); }
  bool WriteLock(off_t start, off_t length) { return Command('w', start, length); }
  bool Unlock(off_t start, off_t length) { return Command('u', start, length); }
  // flock on the child's file: an exclusive lock without waiting, or its release.
  bool FlockExclusive() { return Command('F', 0, 0); }
  bool FlockRelease() { return Command('f', 0, 0); }

  bool started() const { return pid_ > 0; }

 private:
  bool Command(char op, off_t start, off_t length);
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

// The byte another process locks to show its sharing mode.
inline constexpr off_t kSharingModeOffset = 0x100000000LL;

}  // namespace zelmor::testing

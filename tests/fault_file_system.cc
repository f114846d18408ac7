/*
 * Counts and logs an operation first, then either returns an injected error in its place or passes
 * it to the wrapped object, so a failed operation leaves the wrapped side untouched. The file
 * system and the files it opens share one State, so their calls advance a single counter and a
 * fault can fall on either kind. Opens and sharing guards also consult the path faults, after the
 * count. State has no lock, so calls must come from one thread at a time.
 */
#include "fault_file_system.h"

#include <utility>

namespace zelmor::testing {

struct FaultInjectingFileSystem::State {
  int operations = 0;
  int faults = 0;
  int fail_at = 0;  // 0: none
  // Must not be 0: callers read 0 as "no fault", so the operation would go through although faults
  // had risen.
  int fail_code = 0;
  bool persistent = false;
  struct PathFault {
    std::string substring;
    int code;
    // Failures left; an entry at 0 stays in the list and is skipped.
    int times;
  };
  std::vector<PathFault> path_faults;
  std::vector<std::string> log;

  // Counts one operation; a non-zero result is the injected error.
  int Count(std::string_view name, std::string_view path) {
    // Raised before the comparison below, so the first operation is number 1 and fail_at 0 can
    // mean none.
    ++operations;
    std::string line(name);
    if (!path.empty()) {
      line += ' ';
      line += path;
    }
    // Logged before the fault is decided, so failed operations appear too and the log has as many
    // lines as operations.
    log.push_back(std::move(line));
    // With fail_at 5, operation 4 passes and 5 fails; 6 and later fail only if persistent.
    if (fail_at > 0 && (operations == fail_at || (persistent && operations > fail_at))) {
      ++faults;
      return fail_code;
    }
    return 0;
  }
  // Spends one failure of the first matching entry that has any left, so entries matching the same
  // path are used up in the order they were added. The match is case-sensitive, and an empty
  // substring matches any path.
  int PathFaultFor(std::string_view path) {
    for (PathFault& f : path_faults) {
      if (f.times > 0 && path.find(f.substring) != std::string_view::npos) {
        --f.times;
        ++faults;
        return f.code;
      }
    }
    return 0;
  }
};

namespace {

// The "injected" call name lets a test tell this error from one the wrapped file system reported.
DosError Injected(int code, std::string_view path) {
  return DosError{code, 0, "injected", std::string(path)};
}

class FaultInjectingFile : public File {
 public:
  FaultInjectingFile(std::unique_ptr<File> inner,
                     std::shared_ptr<FaultInjectingFileSystem::State> state, std::string path)
      : inner_(std::move(inner)), state_(std::move(state)), path_(std::move(path)) {}

  // The result is zeroed before the count, so an injected failure reports no bytes rather than an
  // old value.
  DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    *got = 0;
    if (int code = state_->Count("ReadAt", path_)) return Injected(code, path_);
    return inner_->ReadAt(offset, buffer, n, got);
  }
  DosError WriteAt(uint64_t offset, const void* buffer, size_t n) override {
    if (int code = state_->Count("WriteAt", path_)) return Injected(code, path_);
    return inner_->WriteAt(offset, buffer, n);
  }
  DosError Length(uint64_t* length) override {
    *length = 0;
    if (int code = state_->Count("Length", path_)) return Injected(code, path_);
    return inner_->Length(length);
  }
  DosError ReadLine(std::string* line) override {
    line->clear();
    if (int code = state_->Count("ReadLine", path_)) return Injected(code, path_);
    return inner_->ReadLine(line);
  }
  // Set to true before the count, so a loop that ignores the error still stops at an injected
  // failure.
  DosError AtEnd(bool* at_end) override {
    *at_end = true;
    if (int code = state_->Count("AtEnd", path_)) return Injected(code, path_);
    return inner_->AtEnd(at_end);
  }
  DosError Write(std::string_view bytes) override {
    if (int code = state_->Count("Write", path_)) return Injected(code, path_);
    return inner_->Write(bytes);
  }
  DosError LockRange(uint64_t offset, uint64_t length) override {
    if (int code = state_->Count("LockRange", path_)) return Injected(code, path_);
    return inner_->LockRange(offset, length);
  }
  DosError UnlockRange(uint64_t offset, uint64_t length) override {
    if (int code = state_->Count("UnlockRange", path_)) return Injected(code, path_);
    return inner_->UnlockRange(offset, length);
  }
  DosError CheckStillNamed() override { return inner_->CheckStillNamed(); }  // not counted
  // Passed on without a count, so closing a file does not shift the numbers of later operations.
  DosError Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<File> inner_;
  // Keeps the counters alive after the file system object is gone.
  std::shared_ptr<FaultInjectingFileSystem::State> state_;
  std::string path_;
};

}  // namespace

// The wrapped file system is not owned and must live as long as calls are made through this
// object.
FaultInjectingFileSystem::FaultInjectingFileSystem(FileSystem* inner)
    : inner_(inner), state_(std::make_shared<State>()) {}

FaultInjectingFileSystem::~FaultInjectingFileSystem() = default;

// n is compared with the running total, not counted from this call: after 3 operations, FailAt(5)
// lets one more pass. If n has already gone by, a single fault never fires, while a persistent one
// hits the next operation.
void FaultInjectingFileSystem::FailAt(int n, int dos_code, bool persistent) {
  state_->fail_at = n;
  state_->fail_code = dos_code;
  state_->persistent = persistent;
}

void FaultInjectingFileSystem::FailPath(std::string substring, int code, int times) {
  state_->path_faults.push_back({std::move(substring), code, times});
}

void FaultInjectingFileSystem::ClearFaults() {
  // Enough to disarm the numbered fault, since Count looks at fail_code and persistent only when
  // fail_at is above 0.
  state_->fail_at = 0;
  state_->path_faults.clear();
}

int FaultInjectingFileSystem::operations() const { return state_->operations; }
int FaultInjectingFileSystem::faults() const { return state_->faults; }
const std::vector<std::string>& FaultInjectingFileSystem::log() const { return state_->log; }

DosError FaultInjectingFileSystem::Open(std::string_view dos_path, OpenMode mode, Access access,
                                        std::unique_ptr<File>* file) {
  file->reset();
  if (int code = state_->Count("Open", dos_path)) return Injected(code, dos_path);
  // Asked only when the numbered fault did not fire, so one failed open never uses up both kinds.
  if (int code = state_->PathFaultFor(dos_path)) return Injected(code, dos_path);
  // Opened into a local, so the caller's pointer stays null unless the open succeeds.
  std::unique_ptr<File> inner;
  DosError e = inner_->Open(dos_path, mode, access, &inner);
  if (e) return e;
  *file = std::make_unique<FaultInjectingFile>(std::move(inner), state_, std::string(dos_path));
  return e;
}

DosError FaultInjectingFileSystem::Delete(std::string_view dos_path) {
  // Path faults do not apply here; only a numbered fault can fail a delete.
  if (int code = state_->Count("Delete", dos_path)) return Injected(code, dos_path);
  return inner_->Delete(dos_path);
}

DosError FaultInjectingFileSystem::AcquireSharingGuard(std::string_view dos_path,
                                                       std::unique_ptr<SharingGuard>* guard) {
  guard->reset();
  if (int code = state_->Count("AcquireSharingGuard", dos_path)) return Injected(code, dos_path);
  if (int code = state_->PathFaultFor(dos_path)) return Injected(code, dos_path);
  return inner_->AcquireSharingGuard(dos_path, guard);
}

bool FaultInjectingFileSystem::CanOpenForReading(std::string_view dos_path) {
  // There is no error to return, so a fault shows as the answer false.
  if (state_->Count("CanOpenForReading", dos_path)) return false;
  return inner_->CanOpenForReading(dos_path);
}

bool FaultInjectingFileSystem::ByteRangeLockingAvailable() {
  // The empty path makes the log line the bare name, without a trailing space.
  if (state_->Count("ByteRangeLockingAvailable", {})) return false;
  return inner_->ByteRangeLockingAvailable();
}

bool FaultInjectingFileSystem::CurrentDirectoryOnNetwork() {
  if (state_->Count("CurrentDirectoryOnNetwork", {})) return false;
  return inner_->CurrentDirectoryOnNetwork();
}

DosError FaultInjectingFileSystem::Resolve(std::string_view dos_path, std::string* host_path) {
  host_path->clear();
  if (int code = state_->Count("Resolve", dos_path)) return Injected(code, dos_path);
  return inner_->Resolve(dos_path, host_path);
}

}  // namespace zelmor::testing

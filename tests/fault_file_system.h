// A file system for tests that wraps another one and makes chosen operations fail: the Nth
// operation (FileSystem and File calls alike, Close excluded, counted from 1), optionally that
// and every later one, or the opens of paths holding a text for a number of times.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"

namespace zelmor::testing {

class FaultInjectingFileSystem : public FileSystem {
 public:
  explicit FaultInjectingFileSystem(FileSystem* inner);
  ~FaultInjectingFileSystem() override;

  // Operation number n (counted from 1 over the life of this object) fails with dos_code;
  // persistent: that one and every later one. A new call replaces the previous one.
  void FailAt(int n, int dos_code, bool persistent = false);
  // The next `times` opens (Open and AcquireSharingGuard) of a path that holds substring fail
  // with code; later opens go through.
  void FailPath(std::string substring, int code, int times);
  // Forgets every fault set up so far (the count goes on).
  void ClearFaults();

  // Operations counted so far.
  int operations() const;
  // Faults that fired so far.
  int faults() const;
  // One line per counted operation: its name and path ("Open C:\PCB\USERS", "ReadAt ...").
  const std::vector<std::string>& log() const;

  DosError Open(std::string_view dos_path, OpenMode mode, Access access,
                std::unique_ptr<File>* file) override;
  DosError Delete(std::string_view dos_path) override;
  DosError AcquireSharingGuard(std::string_view dos_path,
                               std::unique_ptr<SharingGuard>* guard) override;
  bool CanOpenForReading(std::string_view dos_path) override;
  bool ByteRangeLockingAvailable() override;
  bool CurrentDirectoryOnNetwork() override;
  DosError Resolve(std::string_view dos_path, std::string* host_path) override;

  // Shared with the files this file system opened, which may outlive it.
  struct State;

 private:
  FileSystem* inner_;
  std::shared_ptr<State> state_;
};

}  // namespace zelmor::testing

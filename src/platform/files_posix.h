// The host's files: DOS paths resolved onto host directories through the drive map, deny-none
// opens, text lines, positioned reads and writes, fcntl record locks and sharing-mode locks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive_map.h"
#include "platform/files.h"

namespace zelmor {

class PosixFileSystem : public FileSystem {
 public:
  // current_directory is the host directory relative paths start from.
  PosixFileSystem(std::vector<DriveMapping> drives, std::string current_directory);
  ~PosixFileSystem() override;

  DosError Open(std::string_view dos_path, OpenMode mode, Access access,
                std::unique_ptr<File>* file) override;
  DosError Delete(std::string_view dos_path) override;
  DosError AcquireSharingGuard(std::string_view dos_path,
                               std::unique_ptr<SharingGuard>* guard) override;
  bool CanOpenForReading(std::string_view dos_path) override;
  bool ByteRangeLockingAvailable() override;
  bool CurrentDirectoryOnNetwork() override;
  DosError Resolve(std::string_view dos_path, std::string* host_path) override;

  const std::string& current_directory() const { return current_directory_; }
  // The drive letter whose root holds the current directory, or 0 when none does (then the
  // current drive is the host's "/").
  char current_drive() const { return current_drive_; }

 private:
  std::vector<DriveMapping> drives_;
  std::string current_directory_;
  char current_drive_ = 0;
  std::string current_root_;                // host root of the current drive
  std::vector<std::string> current_below_;  // the current directory's components below it
};

}  // namespace zelmor

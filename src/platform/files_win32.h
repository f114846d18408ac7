// The host's files on Windows: DOS paths resolved onto Windows folders through the drive map
// (or, with no map, onto the Windows drive of the same letter), deny-none opens with the DOS
// sharing modes as Windows share flags, text lines, positioned reads and writes, LockFileEx
// record locks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive_map.h"
#include "platform/files.h"

namespace zelmor {

class Win32FileSystem : public FileSystem {
 public:
  // current_directory is the host folder relative paths start from.
  Win32FileSystem(std::vector<DriveMapping> drives, std::string current_directory);
  ~Win32FileSystem() override;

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
  // The drive letter whose root holds the current directory, or 0 when none does.
  char current_drive() const { return current_drive_; }

 private:
  // The root a resolved path was found beneath (for the check that links stay inside it).
  DosError ResolveBeneath(std::string_view dos_path, std::string* host_path, std::string* root);
  DosError OpenBeneath(const std::string& path, const std::string& root, unsigned long access,
                       unsigned long share, unsigned long disposition, void** handle);

  std::vector<DriveMapping> drives_;
  std::string current_directory_;
  char current_drive_ = 0;
  std::string current_root_;                // host root of the current drive
  std::vector<std::string> current_below_;  // the current directory's components below it
};

}  // namespace zelmor

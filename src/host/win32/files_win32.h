// The host's files on Windows: DOS paths resolved onto Windows folders through the drive map
// (or, with no map, onto the Windows drive of the same letter), deny-none opens with the DOS
// sharing modes as Windows share flags, text lines, positioned reads and writes, LockFileEx
// record locks.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_paths.h"
#include "host/files.h"

namespace zelmor {

// Windows has no host paths among a board's DOS paths (a path with a drive is the board's):
// the environment names no host folders.
std::vector<std::string> HostFoldersFromEnvironment(std::string_view quorvan,
                                                    std::string_view path);
std::vector<std::string> HostFoldersFromEnvironment();

class Win32FileSystem : public FileSystem {
 public:
  // current_directory is the host folder relative paths start from. With no drives at all, a
  // DOS drive letter is the Windows drive of that letter.
  Win32FileSystem(std::vector<DriveMapping> drives, std::string current_directory,
                  std::vector<std::string> host_folders = {});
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

  // Where a refused open is reported (one line, naming the host paths); standard error until set.
  void SetDiagnostic(std::function<void(const std::string&)> diagnostic);

  const std::string& current_directory() const { return current_directory_; }
  // The drive letter whose root holds the current directory, or 0 when none does.
  char current_drive() const { return context_.current_drive; }

 private:
  // The root a resolved path was found beneath (for the check that links stay inside it).
  DosError ResolveBeneath(std::string_view dos_path, std::string* host_path, std::string* root);
  DosError OpenBeneath(const std::string& path, const std::string& root, unsigned long access,
                       unsigned long share, unsigned long disposition, void** handle,
                       bool quiet = false);

  std::string current_directory_;
  DosPathContext context_;
  std::function<void(const std::string&)> diagnostic_;
};

}  // namespace zelmor

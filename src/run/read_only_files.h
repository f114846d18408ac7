// The file services of a preview: every read goes through to the host's files as it would in a
// pass, and everything that could change or create a file is refused before it reaches them.
#pragma once

#include <memory>
#include <string_view>

#include "platform/files.h"

namespace zelmor {

// The error of a refused change: a path/file access error (75), with the reason beside it.
DosError PreviewRefusal(std::string_view dos_path);

// Opens for appending (which creates), writes, record locks, deletes and sharing guards are
// refused with PreviewRefusal; opens of existing files (also those asked for with write
// access, which change nothing by themselves) and all reads go through unchanged.
class ReadOnlyFileSystem : public FileSystem {
 public:
  explicit ReadOnlyFileSystem(FileSystem& files) : files_(files) {}

  DosError Open(std::string_view dos_path, OpenMode mode, Access access,
                std::unique_ptr<File>* file) override;
  DosError Delete(std::string_view dos_path) override;
  DosError AcquireSharingGuard(std::string_view dos_path,
                               std::unique_ptr<SharingGuard>* guard) override;
  bool CanOpenForReading(std::string_view dos_path) override;
  bool ByteRangeLockingAvailable() override;
  bool CurrentDirectoryOnNetwork() override;
  DosError Resolve(std::string_view dos_path, std::string* host_path) override;

 private:
  FileSystem& files_;
};

}  // namespace zelmor

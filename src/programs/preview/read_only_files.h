// The file services of a preview: every read goes through to the host's files as it would in a
// pass, and everything that could change or create a file is refused before it reaches them.
#pragma once

#include <memory>
#include <string_view>

#include "host/forwarding_files.h"

namespace zelmor {

// The error of a refused change: a path/file access error (75), with the reason beside it.
DosError PreviewRefusal(std::string_view dos_path);

// Opens for appending (which creates), writes, record locks, deletes and sharing guards are
// refused with PreviewRefusal; opens of existing files (also those asked for with write
// access, which change nothing by themselves) and all reads go through unchanged.
class ReadOnlyFileSystem : public ForwardingFileSystem {
 public:
  explicit ReadOnlyFileSystem(FileSystem& files) : ForwardingFileSystem(files) {}

  DosError Open(std::string_view dos_path, OpenMode mode, Access access,
                std::unique_ptr<File>* file) override;
  DosError Delete(std::string_view dos_path) override;
  DosError AcquireSharingGuard(std::string_view dos_path,
                               std::unique_ptr<SharingGuard>* guard) override;
};

}  // namespace zelmor

#include "programs/preview/read_only_files.h"

#include <errno.h>

#include <string>
#include <utility>

namespace zelmor {

namespace {

// An open file whose reads go through and whose writes and locks are refused.
class ReadOnlyFile : public ForwardingFile {
 public:
  ReadOnlyFile(std::unique_ptr<File> file, std::string dos_path)
      : ForwardingFile(std::move(file)), dos_path_(std::move(dos_path)) {}

  DosError WriteAt(uint64_t, const void*, size_t) override { return PreviewRefusal(dos_path_); }
  DosError Write(std::string_view) override { return PreviewRefusal(dos_path_); }
  // Other nodes see a record lock: a preview takes none.
  DosError LockRange(uint64_t, uint64_t) override { return PreviewRefusal(dos_path_); }
  DosError UnlockRange(uint64_t, uint64_t) override { return DosError::Ok(); }

 private:
  std::string dos_path_;
};

}  // namespace

DosError PreviewRefusal(std::string_view dos_path) {
  return DosError{dos::kPathFileAccessError, EROFS, "a preview changes no file",
                  std::string(dos_path)};
}

DosError ReadOnlyFileSystem::Open(std::string_view dos_path, OpenMode mode, Access access,
                                  std::unique_ptr<File>* file) {
  // An append open creates a missing file; the other modes open only what is there.
  if (mode == OpenMode::kAppend) return PreviewRefusal(dos_path);
  std::unique_ptr<File> opened;
  DosError error = inner().Open(dos_path, mode, access, &opened);
  if (error) return error;
  *file = std::make_unique<ReadOnlyFile>(std::move(opened), std::string(dos_path));
  return DosError::Ok();
}

DosError ReadOnlyFileSystem::Delete(std::string_view dos_path) { return PreviewRefusal(dos_path); }

DosError ReadOnlyFileSystem::AcquireSharingGuard(std::string_view dos_path,
                                                 std::unique_ptr<SharingGuard>*) {
  return PreviewRefusal(dos_path);
}

}  // namespace zelmor

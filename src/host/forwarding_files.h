// Decorators of the file services: every call goes through to the file or file system inside
// unless a subclass overrides it. The preview's read-only files and the tests' fault and
// interference decorators are made from these.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "host/files.h"

namespace zelmor {

// Owns the wrapped file, which must not be null, since each call dereferences it unchecked. Calls
// the wrapped file makes on itself do not come back to a subclass's overrides.
class ForwardingFile : public File {
 public:
  explicit ForwardingFile(std::unique_ptr<File> inner) : inner_(std::move(inner)) {}

  DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    return inner_->ReadAt(offset, buffer, n, got);
  }
  DosError WriteAt(uint64_t offset, const void* buffer, size_t n) override {
    return inner_->WriteAt(offset, buffer, n);
  }
  DosError Length(uint64_t* length) override { return inner_->Length(length); }
  DosError ReadLine(std::string* line) override { return inner_->ReadLine(line); }
  DosError AtEnd(bool* at_end) override { return inner_->AtEnd(at_end); }
  DosError Write(std::string_view bytes) override { return inner_->Write(bytes); }
  DosError LockRange(uint64_t offset, uint64_t length) override {
    return inner_->LockRange(offset, length);
  }
  DosError UnlockRange(uint64_t offset, uint64_t length) override {
    return inner_->UnlockRange(offset, length);
  }
  DosError Close() override { return inner_->Close(); }
  // Has to be forwarded: the base class answers Ok by default, so without this line an error 53
  // from the wrapped file would be lost.
  DosError CheckStillNamed() override { return inner_->CheckStillNamed(); }
  // Goes to the wrapped file whole, so a host that answers both from one look still does. A
  // subclass's overrides of CheckStillNamed and Length are not used here; one that changes either
  // must override this too for the answers to agree.
  DosError CheckStillNamedLength(uint64_t* length) override {
    return inner_->CheckStillNamedLength(length);
  }

 protected:
  File& inner() { return *inner_; }

 private:
  std::unique_ptr<File> inner_;
};

// Holds a reference without owning it: the wrapped file system must outlive this object.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  // The File handed out is the inner one as it is; a subclass that wants its files decorated has
  // to wrap *file after this call.
  DosError Open(std::string_view dos_path, OpenMode mode, Access access,
                std::unique_ptr<File>* file) override {
    return inner_.Open(dos_path, mode, access, file);
  }
  DosError Delete(std::string_view dos_path) override { return inner_.Delete(dos_path); }
  DosError AcquireSharingGuard(std::string_view dos_path,
                               std::unique_ptr<SharingGuard>* guard) override {
    return inner_.AcquireSharingGuard(dos_path, guard);
  }
  bool CanOpenForReading(std::string_view dos_path) override {
    return inner_.CanOpenForReading(dos_path);
  }
  bool ByteRangeLockingAvailable() override { return inner_.ByteRangeLockingAvailable(); }
  bool CurrentDirectoryOnNetwork() override { return inner_.CurrentDirectoryOnNetwork(); }
  DosError Resolve(std::string_view dos_path, std::string* host_path) override {
    return inner_.Resolve(dos_path, host_path);
  }

 protected:
  FileSystem& inner() { return inner_; }

 private:
  FileSystem& inner_;
};

}  // namespace zelmor

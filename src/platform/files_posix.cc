// STUB: replaced by the foundation work.
#include "platform/files_posix.h"
namespace zelmor {
int DosErrorFromErrno(int) { return 57; }
DosError HostError(int e, std::string call, std::string path) { return DosError{DosErrorFromErrno(e), e, call, path}; }
std::vector<DriveMapping> ParseDriveMap(std::string_view, std::string*) { return {}; }
PosixFileSystem::PosixFileSystem(std::vector<DriveMapping> d, std::string c) : drives_(std::move(d)), current_directory_(std::move(c)) {}
PosixFileSystem::~PosixFileSystem() = default;
DosError PosixFileSystem::Open(std::string_view, OpenMode, Access, std::unique_ptr<File>*) { return DosError::Of(57); }
DosError PosixFileSystem::Delete(std::string_view) { return DosError::Of(57); }
DosError PosixFileSystem::AcquireSharingGuard(std::string_view, std::unique_ptr<SharingGuard>*) { return DosError::Of(57); }
bool PosixFileSystem::CanOpenForReading(std::string_view) { return false; }
bool PosixFileSystem::ByteRangeLockingAvailable() { return true; }
bool PosixFileSystem::CurrentDirectoryOnNetwork() { return false; }
DosError PosixFileSystem::Resolve(std::string_view, std::string*) { return DosError::Of(57); }
}  // namespace zelmor

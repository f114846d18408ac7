// The one table that turns a Windows error code into the DOS error number the error handler
// knows. (The errno table is the POSIX host's: nothing on Windows reports an errno to map.)
#include "host/win32/dos_error_win32.h"

#include <windows.h>

#include <utility>

namespace zelmor {

namespace {

struct WindowsMapping {
  unsigned long windows_error;
  int dos_code;
};

// Numbers that have no named constant are the DOS ones of the same meaning.
constexpr int kFileAlreadyExists = 58;
constexpr int kRenameAcrossDisks = 74;
// Not named by every SDK.
constexpr unsigned long kErrorDiskQuotaExceeded = 1295;

constexpr WindowsMapping kWindowsTable[] = {
    // A name that is not there, or a folder on the way that is missing.
    {ERROR_FILE_NOT_FOUND, dos::kFileNotFound},
    {ERROR_NO_MORE_FILES, dos::kFileNotFound},
    {ERROR_PATH_NOT_FOUND, dos::kPathNotFound},
    {ERROR_DIRECTORY, dos::kPathNotFound},
    {ERROR_CANT_RESOLVE_FILENAME, dos::kPathNotFound},
    // Access refused for a reason that waiting will not cure: permissions, a folder, a
    // read-only file or medium, a folder that is not empty.
    {ERROR_ACCESS_DENIED, dos::kPathFileAccessError},
    {ERROR_WRITE_PROTECT, dos::kPathFileAccessError},
    {ERROR_DIR_NOT_EMPTY, dos::kPathFileAccessError},
    {ERROR_NETWORK_ACCESS_DENIED, dos::kPathFileAccessError},
    {ERROR_CANT_ACCESS_FILE, dos::kPathFileAccessError},
    {ERROR_PRIVILEGE_NOT_HELD, dos::kPathFileAccessError},
    {ERROR_FILE_READ_ONLY, dos::kPathFileAccessError},
    // Another process holds the file or a range of it (retried by the caller's policy): a
    // sharing mode, a record lock, a file that is busy.
    {ERROR_SHARING_VIOLATION, dos::kPermissionDenied},
    {ERROR_LOCK_VIOLATION, dos::kPermissionDenied},
    {ERROR_LOCK_FAILED, dos::kPermissionDenied},
    {ERROR_BUSY, dos::kPermissionDenied},
    {ERROR_USER_MAPPED_FILE, dos::kPermissionDenied},
    {ERROR_DRIVE_LOCKED, dos::kPermissionDenied},
    // No room left.
    {ERROR_HANDLE_DISK_FULL, dos::kDiskFull},
    {ERROR_DISK_FULL, dos::kDiskFull},
    {kErrorDiskQuotaExceeded, dos::kDiskFull},
    // The device failed.
    {ERROR_SEEK, dos::kDeviceIoError},
    {ERROR_WRITE_FAULT, dos::kDeviceIoError},
    {ERROR_READ_FAULT, dos::kDeviceIoError},
    {ERROR_GEN_FAILURE, dos::kDeviceIoError},
    {ERROR_IO_DEVICE, dos::kDeviceIoError},
    {ERROR_BROKEN_PIPE, dos::kDeviceIoError},
    // Names the host cannot take.
    {ERROR_INVALID_NAME, dos::kBadFileName},
    {ERROR_BAD_PATHNAME, dos::kBadFileName},
    {ERROR_FILENAME_EXCED_RANGE, dos::kBadFileName},
    {ERROR_NO_UNICODE_TRANSLATION, dos::kBadFileName},
    // No file handle left.
    {ERROR_TOO_MANY_OPEN_FILES, dos::kTooManyFiles},
    // No such drive or share behind the name.
    {ERROR_INVALID_DRIVE, dos::kDeviceUnavailable},
    {ERROR_BAD_UNIT, dos::kDeviceUnavailable},
    {ERROR_DEV_NOT_EXIST, dos::kDeviceUnavailable},
    {ERROR_BAD_NETPATH, dos::kDeviceUnavailable},
    {ERROR_BAD_NET_NAME, dos::kDeviceUnavailable},
    {ERROR_REM_NOT_LIST, dos::kDeviceUnavailable},
    // A drive that does not answer: no medium, a network share that is gone.
    {ERROR_NOT_READY, dos::kDiskNotReady},
    {ERROR_NETNAME_DELETED, dos::kDiskNotReady},
    {ERROR_UNEXP_NET_ERR, dos::kDiskNotReady},
    {ERROR_NETWORK_BUSY, dos::kDiskNotReady},
    {ERROR_SEM_TIMEOUT, dos::kDiskNotReady},
    {ERROR_DEVICE_NOT_CONNECTED, dos::kDiskNotReady},
    {ERROR_NETWORK_UNREACHABLE, dos::kDiskNotReady},
    {ERROR_HOST_UNREACHABLE, dos::kDiskNotReady},
    {ERROR_CONNECTION_ABORTED, dos::kDiskNotReady},
    // The medium holds damaged data.
    {ERROR_CRC, dos::kDiskMediaError},
    {ERROR_SECTOR_NOT_FOUND, dos::kDiskMediaError},
    {ERROR_FILE_CORRUPT, dos::kDiskMediaError},
    {ERROR_DISK_CORRUPT, dos::kDiskMediaError},
    // A handle that is not open for the operation.
    {ERROR_INVALID_HANDLE, dos::kBadFileNameOrNumber},
    // Out of memory.
    {ERROR_NOT_ENOUGH_MEMORY, dos::kOutOfMemory},
    {ERROR_OUTOFMEMORY, dos::kOutOfMemory},
    {ERROR_NO_SYSTEM_RESOURCES, dos::kOutOfMemory},
    // An operation the host refuses as such.
    {ERROR_INVALID_FUNCTION, dos::kIllegalFunctionCall},
    {ERROR_INVALID_PARAMETER, dos::kIllegalFunctionCall},
    {ERROR_NOT_SUPPORTED, dos::kIllegalFunctionCall},
    {ERROR_CALL_NOT_IMPLEMENTED, dos::kIllegalFunctionCall},
    {ERROR_HANDLE_EOF, dos::kInputPastEnd},
    {ERROR_ARITHMETIC_OVERFLOW, dos::kOverflow},
    {ERROR_FILE_EXISTS, kFileAlreadyExists},
    {ERROR_ALREADY_EXISTS, kFileAlreadyExists},
    {ERROR_NOT_SAME_DEVICE, kRenameAcrossDisks},
};

}  // namespace

int DosErrorFromWindowsError(unsigned long windows_error) {
  for (const WindowsMapping& m : kWindowsTable) {
    if (m.windows_error == windows_error) return m.dos_code;
  }
  // A failure the table does not know (or a failed call that left no code) is still a failure.
  return dos::kDeviceIoError;
}

DosError WindowsError(unsigned long windows_error, std::string call, std::string path) {
  return DosError{DosErrorFromWindowsError(windows_error), static_cast<int>(windows_error),
                  std::move(call), std::move(path)};
}

}  // namespace zelmor

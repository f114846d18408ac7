// DOS error numbers: the one vocabulary in which every failure of a file, device or memory
// operation reaches the rest of the program. Only the platform layer knows host errors.
#pragma once

#include <string>

namespace zelmor {

namespace dos {
inline constexpr int kIllegalFunctionCall = 5;  // an invalid argument to an operation
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kCommBufferOverflow = 69;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace dos

// The outcome of one platform operation. code 0 is success; otherwise code is the DOS error
// number, and the host's own reason is kept beside it for diagnosis.
struct DosError {
  int code = 0;
  int host_errno = 0;  // errno of the failed host call, 0 when there was none
  std::string call;    // the host call that failed ("open", "pread", ...)
  std::string path;    // the host path concerned, when there is one

  explicit operator bool() const { return code != 0; }
  static DosError Ok() { return {}; }
  static DosError Of(int code) { return DosError{code, 0, {}, {}}; }
};

// Maps a host errno onto a DOS error number. The only place that interprets errno (the POSIX
// host's; Windows has its table of Windows error codes in dos_error_win32.h).
int DosErrorFromErrno(int host_errno);

// Builds a DosError from errno of a failed host call.
DosError HostError(int host_errno, std::string call, std::string path);

// The same for a read or write on a file that is already open. There access was granted at the
// open, so a refusal (EACCES) is a byte-range lock of another client that the file server
// enforces (SMB shares do), and waits through the retry policy like any other lock: 70.
DosError TransferError(int host_errno, std::string call, std::string path);

}  // namespace zelmor

// The one table that turns a host errno into the DOS error number the error handler knows.
// Everything else in the program sees only the number (and keeps errno beside it for diagnosis).
#include <cerrno>
#include <utility>

#include "host/dos_error.h"

namespace zelmor {

namespace {

struct ErrnoMapping {
  int host_errno;
  int dos_code;
};

// Numbers that have no named constant are the DOS ones of the same meaning.
constexpr int kFileAlreadyExists = 58;
constexpr int kRenameAcrossDisks = 74;

constexpr ErrnoMapping kErrnoTable[] = {
    // A name that is not there, or a component on the way that is missing or not a directory.
    {ENOENT, dos::kFileNotFound},
    {ENOTDIR, dos::kPathNotFound},
    {ELOOP, dos::kPathNotFound},
    // Access refused for a reason that waiting will not cure: permissions, a directory, a
    // read-only file or file system, a directory that is not empty.
    {EACCES, dos::kPathFileAccessError},
    {EPERM, dos::kPathFileAccessError},
    {EISDIR, dos::kPathFileAccessError},
    {EROFS, dos::kPathFileAccessError},
    {ENOTEMPTY, dos::kPathFileAccessError},
    // Another process holds a lock that refuses the operation (retried by the caller's policy).
    // The Linux SMB client reports another client's deny-write open of the file as busy (some
    // kernels as a busy program file): that node holds it, as with a lock.
    {EAGAIN, dos::kPermissionDenied},
    {EDEADLK, dos::kPermissionDenied},
    {EBUSY, dos::kPermissionDenied},
    {ETXTBSY, dos::kPermissionDenied},
    // No room left.
    {ENOSPC, dos::kDiskFull},
    {EDQUOT, dos::kDiskFull},
    {EFBIG, dos::kDiskFull},
    // The device failed.
    {EIO, dos::kDeviceIoError},
    {ENOLCK, dos::kDeviceIoError},
    // Names the host cannot take.
    {ENAMETOOLONG, dos::kBadFileName},
    {EILSEQ, dos::kBadFileName},
    // No file handle left, in this process or in the system.
    {EMFILE, dos::kTooManyFiles},
    {ENFILE, dos::kTooManyFiles},
    // No such device behind the name.
    {ENXIO, dos::kDeviceUnavailable},
    {ENODEV, dos::kDeviceUnavailable},
    // A drive that does not answer: no medium, a network share that is gone or stale.
    {ENOMEDIUM, dos::kDiskNotReady},
    {ETIMEDOUT, dos::kDiskNotReady},
    {EHOSTDOWN, dos::kDiskNotReady},
    {EHOSTUNREACH, dos::kDiskNotReady},
    {ENETDOWN, dos::kDiskNotReady},
    {ENETUNREACH, dos::kDiskNotReady},
    {ENOTCONN, dos::kDiskNotReady},
    {ECONNRESET, dos::kDiskNotReady},
    {ECONNREFUSED, dos::kDiskNotReady},
    {ECONNABORTED, dos::kDiskNotReady},
    {ESTALE, dos::kDiskNotReady},
    // The medium holds damaged data.
    {EUCLEAN, dos::kDiskMediaError},
    {EBADMSG, dos::kDiskMediaError},
    {EMEDIUMTYPE, dos::kDiskMediaError},
    // A handle that is not open for the operation.
    {EBADF, dos::kBadFileNameOrNumber},
    // Out of memory.
    {ENOMEM, dos::kOutOfMemory},
    // An operation the host refuses as such.
    {EINVAL, dos::kIllegalFunctionCall},
    {ENOSYS, dos::kIllegalFunctionCall},
    {EOPNOTSUPP, dos::kIllegalFunctionCall},
    {ESPIPE, dos::kIllegalFunctionCall},
    {EOVERFLOW, dos::kOverflow},
    {EEXIST, kFileAlreadyExists},
    {EXDEV, kRenameAcrossDisks},
};

}  // namespace

int DosErrorFromErrno(int host_errno) {
  for (const ErrnoMapping& m : kErrnoTable) {
    if (m.host_errno == host_errno) return m.dos_code;
  }
  // A failure the table does not know (or a failed call that left no errno) is still a failure.
  return dos::kDeviceIoError;
}

DosError HostError(int host_errno, std::string call, std::string path) {
  return DosError{DosErrorFromErrno(host_errno), host_errno, std::move(call), std::move(path)};
}

DosError TransferError(int host_errno, std::string call, std::string path) {
  DosError error = HostError(host_errno, std::move(call), std::move(path));
  if (host_errno == EACCES) error.code = dos::kPermissionDenied;
  return error;
}

}  // namespace zelmor

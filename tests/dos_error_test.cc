#include "host/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zelmor {
namespace {

TEST(DosErrorTest, HostErrorsMapOntoTheNumbersTheHandlerKnows) {
  struct Case {
    int host_errno;
    int code;
  };
  const Case cases[] = {
      {ENOENT, dos::kFileNotFound},
      {ENOTDIR, dos::kPathNotFound},
      {ELOOP, dos::kPathNotFound},
      {EACCES, dos::kPathFileAccessError},
      {EPERM, dos::kPathFileAccessError},
      {EISDIR, dos::kPathFileAccessError},
      {EROFS, dos::kPathFileAccessError},
      {EAGAIN, dos::kPermissionDenied},
      // Another SMB client's deny-write open, as the Linux client reports it: retried.
      {EBUSY, dos::kPermissionDenied},
      {ETXTBSY, dos::kPermissionDenied},
      {ENOSPC, dos::kDiskFull},
      {EDQUOT, dos::kDiskFull},
      {EFBIG, dos::kDiskFull},
      {EIO, dos::kDeviceIoError},
      {ENAMETOOLONG, dos::kBadFileName},
      {EMFILE, dos::kTooManyFiles},
      {ENFILE, dos::kTooManyFiles},
      {ENXIO, dos::kDeviceUnavailable},
      {ENODEV, dos::kDeviceUnavailable},
      {ENOMEDIUM, dos::kDiskNotReady},
      {ESTALE, dos::kDiskNotReady},
      {ETIMEDOUT, dos::kDiskNotReady},
      {EUCLEAN, dos::kDiskMediaError},
      {EBADF, dos::kBadFileNameOrNumber},
      {ENOMEM, dos::kOutOfMemory},
      {EINVAL, dos::kIllegalFunctionCall},
      {EOVERFLOW, dos::kOverflow},
      {EEXIST, 58},
      // Whatever the table does not know is still a failure, never success.
      {0, dos::kDeviceIoError},
      {EINTR, dos::kDeviceIoError},
      {99999, dos::kDeviceIoError},
  };
  for (const Case& c : cases) EXPECT_EQ(DosErrorFromErrno(c.host_errno), c.code) << c.host_errno;
}

TEST(DosErrorTest, HostErrorKeepsTheReasonBesideTheNumber) {
  DosError e = HostError(ENOENT, "open", "/srv/bbs/c/PCB/USERS");
  EXPECT_TRUE(e);
  EXPECT_EQ(e.code, dos::kFileNotFound);
  EXPECT_EQ(e.host_errno, ENOENT);
  EXPECT_EQ(e.call, "open");
  EXPECT_EQ(e.path, "/srv/bbs/c/PCB/USERS");
  EXPECT_FALSE(DosError::Ok());
}

// On a file already open, a refused read or write is another client's lock that the server
// enforces: retried (70), not the end of the run (75). Everything else maps as at the open.
TEST(DosErrorTest, ARefusedTransferOnAnOpenFileIsALockConflict) {
  struct Case {
    int host_errno;
    int code;
  } cases[] = {
      {EACCES, dos::kPermissionDenied}, {EAGAIN, dos::kPermissionDenied},
      {EBUSY, dos::kPermissionDenied},  {ENOSPC, dos::kDiskFull},
      {EIO, dos::kDeviceIoError},       {EBADF, dos::kBadFileNameOrNumber},
  };
  for (const Case& c : cases) {
    DosError e = TransferError(c.host_errno, "pread", "/srv/bbs/c/PCB/MAIN/USERS");
    EXPECT_EQ(e.code, c.code) << c.host_errno;
    EXPECT_EQ(e.host_errno, c.host_errno);
    EXPECT_EQ(e.call, "pread");
  }
  EXPECT_EQ(HostError(EACCES, "open", "x").code, dos::kPathFileAccessError);
}

}  // namespace
}  // namespace zelmor

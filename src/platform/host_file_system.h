// The host's file system class, by the one name the tests and the programs use; its
// implementation is the host's own (files_posix.h, files_win32.h).
#pragma once

#ifdef _WIN32
#include "host/win32/files_win32.h"
namespace zelmor {
using HostFileSystem = Win32FileSystem;
}
#else
#include "host/posix/files_posix.h"
namespace zelmor {
using HostFileSystem = PosixFileSystem;
}
#endif

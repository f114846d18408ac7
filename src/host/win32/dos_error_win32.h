// Windows error codes (GetLastError) as DOS error numbers: the Windows host's one table.
#pragma once

#include <string>

#include "host/dos_error.h"

namespace zelmor {

// Maps a Windows error code onto a DOS error number.
int DosErrorFromWindowsError(unsigned long windows_error);

// A DosError from the Windows error code of a failed call (kept in host_errno).
DosError WindowsError(unsigned long windows_error, std::string call, std::string path);

}  // namespace zelmor

// The drive map: which host directory each DOS drive letter stands for (QUORVAN_DRIVES).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelmor {

struct DriveMapping {
  char letter = 'C';      // upper case
  std::string host_root;  // an absolute host directory
};

// Parses a QUORVAN_DRIVES value such as "C=/srv/bbs/c;D=/mnt/nodes" (on Windows
// "C=D:\BBS\C;N=\\server\nodes"). A malformed entry is described in *problems (one line each,
// naming the entry) and left out.
std::vector<DriveMapping> ParseDriveMap(std::string_view value, std::string* problems);

// The host's own forms, in files_posix.cc and files_win32.cc: whether a directory is written as
// an absolute host path ("/srv/bbs" on POSIX; "D:\BBS" or "\\server\share" on Windows), and its
// one spelling (one separator between components, none at the end but after a root).
bool IsAbsoluteHostDirectory(std::string_view path);
std::string NormalizeHostDirectory(std::string_view path);

}  // namespace zelmor

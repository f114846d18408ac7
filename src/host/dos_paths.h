// DOS paths as text, before any host call: the drive map, and the resolution of a DOS path onto
// the host folder it lies in (a drive's root or a host folder the environment named) and its
// names below it. Host-neutral: every host's file system resolves through ResolveDosPath and
// then opens the names beneath the folder it returns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/dos_error.h"

namespace zelmor {

struct DriveMapping {
  char letter = 'C';      // upper case
  std::string host_root;  // an absolute host directory
};

// Parses a QUORVAN_DRIVES value such as "C=/srv/bbs/c;D=/mnt/nodes" (on Windows
// "C=D:\BBS\C;N=\\server\nodes"). A malformed entry is
// described in *problems (one line each, naming the entry) and left out.
std::vector<DriveMapping> ParseDriveMap(std::string_view value, std::string* problems);

// The components of a host path ("/srv//bbs/c/" gives srv, bbs, c).
std::vector<std::string> SplitHostPath(std::string_view path);
// root followed by the parts, one "/" between each.
std::string JoinHostPath(const std::string& root, const std::vector<std::string>& parts);
// The host's own forms, in files_posix.cc and files_win32.cc: whether a folder is written as an
// absolute host path ("/srv/bbs" on POSIX; "D:\BBS" or "\\server\share" on Windows), and its one
// spelling ("/srv//bbs/c/" becomes "/srv/bbs/c", "/" stays; "d:/bbs//c\" becomes "D:\bbs\c").
bool IsAbsoluteHostDirectory(std::string_view path);
std::string NormalizeHostDirectory(std::string_view path);

// What a DOS path is resolved against.
struct DosPathContext {
  std::vector<DriveMapping> drives;
  // The current drive (0: none holds the current directory, and the host's "/" stands for it),
  // its host root and the current directory's names below that root.
  char current_drive = 0;
  std::string current_root = "/";
  std::vector<std::string> current_below;
  // Host folders that the host's environment named (an absolute folder in QUORVAN, the PATH
  // folder that holds the package): a path that begins with "/" and lies in one of them is a
  // host path. Normalized, absolute.
  std::vector<std::string> host_folders;
};

// A DOS path resolved as text: the host folder it lies in and its names below it, each name in
// the host's spelling of its bytes (CP437 above 0x7F as UTF-8), case not yet matched.
struct ResolvedDosPath {
  std::string root;                // a drive's host root, a host folder, or the current root
  std::vector<std::string> below;  // never ".", "..", empty or holding "/"
  std::string HostPath() const { return JoinHostPath(root, below); }
};

// Resolves a DOS path as DOS does, with no host call:
// - "D:\X" is on drive D from its root, "D:X" from the current directory when D is the current
//   drive and from D's root otherwise; an unmapped drive is error 68;
// - a path that begins with "\" or "/" starts at the current drive's root; one that begins with
//   "/" and, read as a host path, lies in one of the context's host folders is that host path;
// - anything else starts at the current directory;
// - "\" and "/" both separate names, repeated separators count as one, "." is skipped and ".."
//   never leads above the root the path started from;
// - an empty name, a NUL byte or a name too long for the host is error 64.
// So out->root is always one of the drives' roots, a host folder or the current root, and
// out->HostPath() never lies outside it.
DosError ResolveDosPath(const DosPathContext& context, std::string_view dos_path,
                        ResolvedDosPath* out);

// The longest name of one component a host takes (bytes).
inline constexpr size_t kHostNameMax = 255;

}  // namespace zelmor

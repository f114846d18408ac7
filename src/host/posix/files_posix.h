// The host's files: DOS paths resolved onto host directories through the drive map (dos_paths.h),
// every name opened beneath the folder its path starts from, deny-none opens, text lines,
// positioned reads and writes, fcntl record locks and sharing-mode locks.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_paths.h"
#include "host/files.h"

struct stat;

namespace zelmor {

// A folder that the names of a path may lead into, with its names as given and with its links
// resolved, and the folder itself as it was when the file system was made (an O_PATH
// descriptor, shared by copies; none when it did not exist then): the names of a path are
// looked up beneath that folder, so a folder renamed away and replaced by a link meanwhile leads
// nowhere else.
struct AllowedFolder {
  std::string path;
  std::vector<std::string> given;
  std::vector<std::string> real;
  std::shared_ptr<const int> fd;
};

// Why an open beneath a folder was refused: the link that led outside the allowed folders (or,
// for a creating open, the link in the file's place) and what it holds.
struct BeneathRefusal {
  std::string link;
  std::string target;
  bool dangling = false;
};

// The host folders the host's environment names (design: host paths come only from there), read
// by the home directory search's own token rules (host/home_search.h): QUORVAN's home token when
// it is an absolute host folder, and, when QUORVAN names no home directory (with a drive or as a
// host folder), each absolute folder among PATH's first 25 that holds the package (Quorvan.exe
// beside Quorvan.dat), as the search may choose it.
std::vector<std::string> HostFoldersFromEnvironment(std::string_view quorvan,
                                                    std::string_view path);
// The same for this process's own QUORVAN and PATH.
std::vector<std::string> HostFoldersFromEnvironment();

// Why a drive's host folder may not be used, or empty: a symbolic link on the way to it (the
// folder itself or one above it) that lies in a folder another account may change. Whoever may
// change that folder may point the link, and so the drive, at any host folder before a pass run
// as root starts (the board's folders often belong to the BBS account).
std::string DriveRootProblem(const std::string& host_root);
// The drives whose folders may be used; each one left out adds a line to *problems, in the form
// of the drive map's own ("QUORVAN_DRIVES: entry ... ignored: ...").
std::vector<DriveMapping> UsableDrives(std::vector<DriveMapping> drives, std::string* problems);

// Reads up to n bytes at offset from a host descriptor, going on after a short read or EINTR;
// *got is short only at the end of the file.
DosError ReadFullyAt(int fd, uint64_t offset, void* buffer, size_t n, size_t* got,
                     const std::string& path);

class PosixFileSystem : public FileSystem {
 public:
  // current_directory is the host directory relative paths start from; host_folders are those
  // of HostFoldersFromEnvironment.
  PosixFileSystem(std::vector<DriveMapping> drives, std::string current_directory,
                  std::vector<std::string> host_folders = {});
  ~PosixFileSystem() override;

  DosError Open(std::string_view dos_path, OpenMode mode, Access access,
                std::unique_ptr<File>* file) override;
  DosError Delete(std::string_view dos_path) override;
  DosError AcquireSharingGuard(std::string_view dos_path,
                               std::unique_ptr<SharingGuard>* guard) override;
  bool CanOpenForReading(std::string_view dos_path) override;
  bool ByteRangeLockingAvailable() override;
  bool CurrentDirectoryOnNetwork() override;
  DosError Resolve(std::string_view dos_path, std::string* host_path) override;

  // Where a refused link is reported (one line, naming the host paths); standard error until set.
  void SetDiagnostic(std::function<void(const std::string&)> diagnostic);
  // Opens by the component walk alone, as on a kernel without openat2 (for tests of the walk).
  void UseComponentWalkOnly(bool walk_only) { walk_only_ = walk_only; }

  const std::string& current_directory() const { return current_directory_; }
  // The drive letter whose root holds the current directory, or 0 when none does (then the
  // current drive is the host's "/").
  char current_drive() const { return context_.current_drive; }
  const DosPathContext& context() const { return context_; }

 private:
  // The DOS path resolved, each name in the spelling of the host entry it matches; every folder
  // on the way must exist.
  DosError Locate(std::string_view dos_path, ResolvedDosPath* out);
  // Opens the located path beneath its root: the kernel's openat2 where it has one, else (and
  // for the links it will not judge) the component walk. -1 and errno on failure.
  int OpenBeneath(const ResolvedDosPath& located, int flags, mode_t mode, bool no_follow_last,
                  BeneathRefusal* refusal);
  // OpenBeneath for one of the file services; O_CREAT never creates through a link.
  DosError OpenLocated(const ResolvedDosPath& located, int flags, int* fd, struct stat* st,
                       bool quiet = false);
  // The error of a refused link, reported on the diagnostic line unless quiet.
  DosError Refused(const std::string& path, const BeneathRefusal& refusal, bool quiet);

  // Open, and whether another process's sharing mode refused it (*sharing_mode; a lock that
  // only holds the file refuses with the same error 70 but leaves it false).
  DosError OpenShared(std::string_view dos_path, OpenMode mode, Access access,
                      std::unique_ptr<File>* file, bool* sharing_mode);

  DosPathContext context_;
  std::vector<AllowedFolder> allowed_;
  std::string current_directory_;
  std::function<void(const std::string&)> diagnostic_;
  bool walk_only_ = false;
};

}  // namespace zelmor

// The machine probes: file sharing (byte-range locking on the host), a network shell (the
// current directory on a network file system) and whether a file can be opened for reading now.
#include "support/probes.h"

#include <string>

namespace zelmor {

namespace {
// The path buffer holds 79 characters and the terminating NUL.
constexpr size_t kMaxPathBytes = 79;
}  // namespace

bool DetectShare(Run& run) { return run.platform.files->ByteRangeLockingAvailable(); }

bool DetectNovellShell(Run& run) { return run.platform.files->CurrentDirectoryOnNetwork(); }

bool ProbeFileExists(Run& run, std::string_view name) {
  if (name.empty()) return false;
  std::string_view path = name.substr(0, name.find('\0'));
  if (path.size() > kMaxPathBytes) path = path.substr(0, kMaxPathBytes);
  if (path.empty()) return false;
  return run.platform.files->CanOpenForReading(path);
}

}  // namespace zelmor

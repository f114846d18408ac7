// The machine probes: file sharing (byte-range locking on the host), a network shell (the
// current directory on a network file system) and whether a file can be opened for reading now.
#include "support/probes.h"

#include <string>

namespace zelmor {

namespace {
// The path buffer holds 79 characters and the terminating NUL.
constexpr size_t kMaxPathBytes = 79;
}  // namespace

int16_t DetectShare(Run& run) { return run.platform.files->ByteRangeLockingAvailable() ? -1 : 0; }

int16_t DetectNovellShell(Run& run) {
  return run.platform.files->CurrentDirectoryOnNetwork() ? -1 : 0;
}

int16_t ProbeFileExists(Run& run, std::string_view name) {
  if (name.empty()) return 0;
  std::string_view path = name.substr(0, name.find('\0'));
  if (path.size() > kMaxPathBytes) path = path.substr(0, kMaxPathBytes);
  if (path.empty()) return 0;
  return run.platform.files->CanOpenForReading(path) ? -1 : 0;
}

}  // namespace zelmor

#include "dosbox_x.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zelmor::testing {

std::optional<std::string> FindDosboxX() {
  namespace fs = std::filesystem;
  const auto runnable = [](const fs::path& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0 && !fs::is_directory(path);
  };
  if (const char* named = std::getenv("DOSBOX_X"); named != nullptr && *named != '\0') {
    if (runnable(named)) return std::string(named);
  }
  const fs::path shared =
      fs::path(ZELMOR_SOURCE_DIR) / ".." / "shared" / "tools" / "dosbox-x" / "dosbox-x";
  if (runnable(shared)) return fs::weakly_canonical(shared).string();
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && runnable(fs::path(folder) / "dosbox-x")) {
      return (fs::path(folder) / "dosbox-x").string();
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace zelmor::testing

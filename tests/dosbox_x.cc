/*
 * Checks candidate paths in a fixed order with one shared test and returns the first that passes,
 * without starting it.
 */
#include "dosbox_x.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace zelmor::testing {

namespace {

namespace fs = std::filesystem;

bool IsExecutableFile(const fs::path& path) {
  // With an error code passed, a missing or unreadable path yields false instead of throwing.
  std::error_code error;
  return fs::is_regular_file(path, error) &&
         (fs::status(path, error).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

}  // namespace

std::optional<std::string> FindDosboxX() {
  if (const char* named = std::getenv("DOSBOX_X"); named != nullptr && *named != '\0') {
    // A value that fails the check falls through to the later places.
    if (IsExecutableFile(named)) return fs::absolute(named).string();
  }
  const fs::path shared =
      (fs::path(ZELMOR_SOURCE_DIR) / ".." / "shared/tools/dosbox-x/dosbox-x").lexically_normal();
  if (IsExecutableFile(shared)) return shared.string();
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string_view folders = path;
    while (!folders.empty()) {
      const size_t colon = folders.find(':');
      const std::string_view folder = folders.substr(0, colon);
      // "/a::/b" yields "/a", "" and "/b"; the last has no colon, so the rest becomes empty and
      // the loop ends.
      folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
      if (folder.empty()) continue;
      const fs::path candidate = fs::path(folder) / "dosbox-x";
      if (IsExecutableFile(candidate)) return candidate.string();
    }
  }
  return std::nullopt;
}

}  // namespace zelmor::testing

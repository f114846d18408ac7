// The layers of src/ point one way: a folder includes headers of its own and of the folders below
// it only, as ARCHITECTURE.md draws them; a host's folder is reached only through the platform's
// interfaces, and no host's code includes another host's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

// From the bottom up. Folders of one rank may include each other's headers: the platform's bundle
// names the host's file system class, and each host builds the platform.
const std::map<std::string, int>& Ranks() {
  static const std::map<std::string, int> rank = {{"text", 0},
                                                  {"host", 1},
                                                  {"screen", 2},
                                                  {"platform", 3},
                                                  {"host/posix", 3},
                                                  {"host/win32", 3},
                                                  {"foundation", 4},
                                                  {"support", 5},
                                                  {"errors", 6},
                                                  {"config", 7},
                                                  {"journal", 8},
                                                  {"enforce", 9},
                                                  {"run", 10},
                                                  {"programs/zelmor", 11},
                                                  {"programs/preview", 11},
                                                  {"programs/journal", 11},
                                                  {"programs/event", 11},
                                                  {"programs/setup", 11}};
  return rank;
}

bool IsHostFolder(const std::string& folder) {
  return folder == "host/posix" || folder == "host/win32";
}

// The folder of src/ that a source file or an included path lies in ("host/posix" for
// "host/posix/files_posix.h").
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

struct Include {
  std::string from;  // file, relative to src/
  int line;
  std::string text;
  std::string target;  // the included path
};

std::vector<Include> IncludesOfSources() {
  const fs::path src = fs::path(ZELMOR_SOURCE_DIR) / "src";
  const std::regex include(R"(^#include "([^"]+)\")");
  std::vector<Include> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), src).generic_string();
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (std::regex_search(line, match, include)) {
        found.push_back({relative, number, line, match[1].str()});
      }
    }
  }
  return found;
}

std::string Where(const Include& include) {
  return include.from + ":" + std::to_string(include.line) + ": " + include.text;
}

TEST(Layers, EverySourceFolderHasARank) {
  const fs::path src = fs::path(ZELMOR_SOURCE_DIR) / "src";
  std::vector<std::string> unranked;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string folder = FolderOf(fs::relative(entry.path(), src).generic_string());
    if (!Ranks().contains(folder)) unranked.push_back(entry.path().generic_string());
  }
  EXPECT_TRUE(unranked.empty()) << ::testing::PrintToString(unranked);
}

TEST(Layers, NoFolderIncludesAHeaderOfALayerAboveIt) {
  const auto includes = IncludesOfSources();
  ASSERT_FALSE(includes.empty());
  std::vector<std::string> upward;
  for (const Include& include : includes) {
    const auto from = Ranks().find(FolderOf(include.from));
    const auto to = Ranks().find(FolderOf(include.target));
    if (from == Ranks().end() || to == Ranks().end()) continue;
    if (to->second > from->second) upward.push_back(Where(include));
  }
  EXPECT_TRUE(upward.empty()) << ::testing::PrintToString(upward);
}

TEST(Layers, AHostFolderIsReachedOnlyFromItsOwnHostAndThePlatformsChoice) {
  // The programs and the logic know the host through src/host's interfaces and
  // platform/host_platform.h; the one name for the host's file system class is chosen in
  // platform/host_file_system.h.
  std::vector<std::string> reached;
  for (const Include& include : IncludesOfSources()) {
    const std::string from = FolderOf(include.from);
    const std::string to = FolderOf(include.target);
    if (!IsHostFolder(to) || from == to) continue;
    if (include.from == "platform/host_file_system.h") continue;
    reached.push_back(Where(include));
  }
  EXPECT_TRUE(reached.empty()) << ::testing::PrintToString(reached);
}

}  // namespace
}  // namespace zelmor::testing

// The layers of src/ point one way: a folder includes headers of its own and of the folders below
// it only, as ARCHITECTURE.md draws them.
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

TEST(Layers, NoFolderIncludesAHeaderOfALayerAboveIt) {
  // From the bottom up.
  const std::map<std::string, int> rank = {
      {"platform", 0}, {"foundation", 1}, {"support", 2}, {"errors", 3},
      {"config", 4},   {"journal", 5},    {"enforce", 6}, {"run", 7}};
  const std::regex include(R"(^#include "(\w+)/)");
  std::vector<std::string> upward;
  size_t files = 0;
  for (const auto& [folder, level] : rank) {
    const fs::path dir = fs::path(ZELMOR_SOURCE_DIR) / "src" / folder;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const auto& entry : fs::directory_iterator(dir)) {
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, include)) continue;
        const auto target = rank.find(match[1].str());
        if (target != rank.end() && target->second > level) {
          upward.push_back(folder + "/" + entry.path().filename().string() + ":" +
                           std::to_string(number) + ": " + line);
        }
      }
    }
  }
  EXPECT_GT(files, 0u);
  EXPECT_TRUE(upward.empty()) << ::testing::PrintToString(upward);
}

}  // namespace
}  // namespace zelmor::testing

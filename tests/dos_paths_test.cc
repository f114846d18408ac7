#include "host/dos_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "random_names.h"

namespace zelmor {
namespace {

// Drives C and D, the current directory C:\PCB, the host folder /opt/quorvan (no host call is
// made: the folders need not exist).
DosPathContext Context() {
  DosPathContext context;
  context.drives = {{'C', "/srv/c"}, {'D', "/srv/d"}};
  context.current_drive = 'C';
  context.current_root = "/srv/c";
  context.current_below = {"PCB"};
  context.host_folders = {"/opt/quorvan"};
  return context;
}

TEST(ResolveDosPathTest, TheFolderAPathStartsFromAndItsNames) {
  using V = std::vector<std::string>;
  struct Case {
    std::string dos;
    std::string root;
    V below;
  };
  const Case cases[] = {
      {"C:\\PCB\\MAIN\\USERS", "/srv/c", {"PCB", "MAIN", "USERS"}},
      {"USERS", "/srv/c", {"PCB", "USERS"}},
      {"C:USERS", "/srv/c", {"PCB", "USERS"}},
      {"d:users", "/srv/d", {"users"}},
      {"\\PCB\\\\\\USERS", "/srv/c", {"PCB", "USERS"}},
      {"/PCB/MAIN/USERS", "/srv/c", {"PCB", "MAIN", "USERS"}},  // "/" is the drive's root too
      {"/srv/elsewhere/VICTIM", "/srv/c", {"srv", "elsewhere", "VICTIM"}},
      {"/OPT/QUORVAN\\Quorvan.opt", "/opt/quorvan", {"Quorvan.opt"}},  // a host folder
      {"/opt/quorvan/../../etc/passwd", "/srv/c", {"etc", "passwd"}},
      {"/opt/quorvanx/y", "/srv/c", {"opt", "quorvanx", "y"}},
      {"\\opt\\quorvan\\x", "/srv/c", {"opt", "quorvan", "x"}},  // only "/" reads as the host's
      {"..\\..\\..\\x", "/srv/c", {"x"}},
      {"C:\\..\\.\\x\\.", "/srv/c", {"x"}},
      {"nope\\..\\x", "/srv/c", {"PCB", "x"}},
      {"C:\\", "/srv/c", {}},
      {"\x8E", "/srv/c", {"PCB", "\xC3\x84"}},  // CP437 in the host's UTF-8
  };
  for (const Case& c : cases) {
    ResolvedDosPath out;
    ASSERT_EQ(ResolveDosPath(Context(), c.dos, &out).code, 0) << c.dos;
    EXPECT_EQ(out.root, c.root) << c.dos;
    EXPECT_EQ(out.below, c.below) << c.dos;
  }
  ResolvedDosPath out;
  EXPECT_EQ(ResolveDosPath(Context(), "E:\\X", &out).code, dos::kDeviceUnavailable);
  EXPECT_EQ(ResolveDosPath(Context(), "", &out).code, dos::kBadFileName);
  EXPECT_EQ(ResolveDosPath(Context(), std::string("A\0B", 3), &out).code, dos::kBadFileName);
  EXPECT_EQ(ResolveDosPath(Context(), std::string(256, 'x'), &out).code, dos::kBadFileName);
}

// Whatever the name, the result is one of the folders a path may start from, and no name below
// it can climb out.
TEST(ResolveDosPathTest, NoNameLeavesTheFolderItStartsFrom) {
  const std::string alphabet = std::string("\\\\//..::cCdDoOpPtT qQuUrRvVaAnN\x8E\xFF") + '\0';
  const DosPathContext context = Context();
  testing::ForEachRandomName(alphabet, 20000, 30, 2024, [&](const std::string& name) {
    ResolvedDosPath out;
    if (ResolveDosPath(context, name, &out)) return;
    EXPECT_TRUE(out.root == "/srv/c" || out.root == "/srv/d" || out.root == "/opt/quorvan") << name;
    for (const std::string& part : out.below) {
      EXPECT_FALSE(part.empty() || part == "." || part == ".." ||
                   part.find('/') != std::string::npos)
          << name;
    }
  });
}

}  // namespace
}  // namespace zelmor

// Runs of the real zelmor without a terminal (the final screen's text, the drive map's problems
// on standard error), and the memory report's stack against the host's limit. Started as
// POSIX child programs: a POSIX host only.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_program.h"
#include "fake_platform.h"
#include "platform/host_memory.h"

namespace zelmor {
namespace {

TEST(HostMemory, TheStackLeftIsWithinTheHostsLimit) {
  Platform::Memory memory = HostMemoryReport();
  struct rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
  if (limit.rlim_cur != RLIM_INFINITY) {
    EXPECT_LE(memory.stack_left, limit.rlim_cur);
  }
}

// The real binary with no input and its output in files.
struct BinaryRun {
  int exit_code = -1;
  std::string out, err;
};
BinaryRun RunBinary(const std::string& cwd, std::vector<std::string> environment) {
  testing::TempDir outputs;
  std::string out_path = outputs.path() + "/out", err_path = outputs.path() + "/err";
  environment.push_back("PATH=/usr/bin:/bin");
  testing::ChildOptions options;
  options.argv = {ZELMOR_BINARY};
  options.env = environment;
  options.cwd = cwd;
  options.in = testing::ChildStream::Null();
  options.out = testing::ChildStream::File(out_path);
  options.err = testing::ChildStream::File(err_path);
  BinaryRun run;
  {
    testing::ChildProgram child(options);
    if (!child.started()) return run;
    run.exit_code = testing::ExitCodeOf(child.Wait());
  }
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  run.out = read(out_path);
  run.err = read(err_path);
  return run;
}

// The stop's screen and exit code are the same whatever is missing; the line on standard error
// names what was looked at and the variable to set.
TEST(HeadlessBinary, AnUnconfiguredRunWritesItsFinalScreenAsPlainTextAndSaysWhy) {
  testing::TempDir dir;
  const std::string cwd = dir.path();
  struct Case {
    std::vector<std::string> environment;
    std::string line;
  } cases[] = {
      {{},
       "Zelmor: not configured: QUORVAN names no home directory and no PATH folder holds both "
       "Quorvan.exe and Quorvan.dat, so Quorvan.opt was looked for in the current directory (as " +
           cwd + "/Quorvan.opt).\n"},
      {{"QUORVAN=C:\\QUORVAN"},
       "Zelmor: not configured: C:\\QUORVAN\\Quorvan.opt is on drive C:, which no host folder "
       "stands for: QUORVAN_DRIVES is not set (for example QUORVAN_DRIVES=\"C=/srv/bbs/c\").\n"},
      {{"QUORVAN=D:\\QUORVAN", "QUORVAN_DRIVES=C=" + cwd},
       "Zelmor: not configured: D:\\QUORVAN\\Quorvan.opt is on drive D:, which QUORVAN_DRIVES "
       "does not map.\n"},
      {{"QUORVAN=C:\\QUORVAN", "QUORVAN_DRIVES=C=" + cwd},
       "Zelmor: not configured: the home directory C:\\QUORVAN\\ (from QUORVAN) does not exist "
       "on this host: " +
           cwd + "/QUORVAN is missing.\n"},
  };
  for (const Case& c : cases) {
    BinaryRun run = RunBinary(cwd, c.environment);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "Quorvandix NOT Configured.  Exiting...\n");
    EXPECT_EQ(run.err, c.line);
  }
}

TEST(HeadlessBinary, EachProblemOfTheDriveMapIsALineOnStandardError) {
  testing::TempDir dir;
  BinaryRun run = RunBinary(dir.path(), {"QUORVAN_DRIVES=C=relative;bogus"});
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> lines;
  std::istringstream err(run.err);
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_NE(lines[0].find("C=relative"), std::string::npos);
  EXPECT_NE(lines[1].find("bogus"), std::string::npos);
  EXPECT_EQ(lines[2].rfind("Zelmor: not configured: ", 0), 0u);  // the stop's own line
  EXPECT_EQ(run.out, "Quorvandix NOT Configured.  Exiting...\n");
}

// With drives mapped, a run started outside all of them is told that paths without a drive
// letter are host paths there; one started inside a drive is not.
TEST(HeadlessBinary, ACurrentDirectoryOnNoMappedDriveIsALineOnStandardError) {
  testing::TempDir dir;
  const std::string drive = dir.path() + "/c";
  std::filesystem::create_directories(drive);
  const std::string line = "Zelmor: the current directory " + dir.path() +
                           " lies on no drive of QUORVAN_DRIVES, so a path without a drive "
                           "letter is a host path; start in the board's drive.";
  BinaryRun outside = RunBinary(dir.path(), {"QUORVAN_DRIVES=C=" + drive});
  EXPECT_EQ(outside.err.substr(0, outside.err.find('\n')), line) << outside.err;
  BinaryRun inside = RunBinary(drive, {"QUORVAN_DRIVES=C=" + drive});
  EXPECT_EQ(inside.err.find("lies on no drive"), std::string::npos) << inside.err;
  EXPECT_EQ(inside.out, outside.out);  // the screens are the same
}

}  // namespace
}  // namespace zelmor

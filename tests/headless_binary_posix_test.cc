// Runs of the real zelmor without a terminal (the final screen's text, the drive map's problems
// on standard error), and the memory report's stack against the host's limit. Started with
// posix_spawn: a POSIX host only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::string binary = ZELMOR_BINARY;
  char* argv[] = {binary.data(), nullptr};
  environment.push_back("PATH=/usr/bin:/bin");
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  BinaryRun run;
  pid_t pid = 0;
  int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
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

TEST(HeadlessBinary, AnUnconfiguredRunWritesItsFinalScreenAsPlainText) {
  testing::TempDir dir;
  BinaryRun run = RunBinary(dir.path(), {});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "Quorvandix NOT Configured.  Exiting...\n");
  EXPECT_EQ(run.err, "");
}

TEST(HeadlessBinary, EachProblemOfTheDriveMapIsALineOnStandardError) {
  testing::TempDir dir;
  BinaryRun run = RunBinary(dir.path(), {"QUORVAN_DRIVES=C=relative;bogus"});
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> lines;
  std::istringstream err(run.err);
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_NE(lines[0].find("C=relative"), std::string::npos);
  EXPECT_NE(lines[1].find("bogus"), std::string::npos);
  EXPECT_EQ(run.out, "Quorvandix NOT Configured.  Exiting...\n");
}

}  // namespace
}  // namespace zelmor

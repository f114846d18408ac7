// The real binaries: a pass killed in the middle of its walk leaves a journal that zelmor-journal
// undoes to the exact bytes of the users file before it; a pass killed while it posts its
// notices leaves the rest for `zelmor-journal notices`, which posts each of them once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo_board.h"
#include "fake_platform.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class KilledPass : public ::testing::Test {
 protected:
  void MakeBoard(uint64_t users, const std::string& txt2msg) {
    c_ = fs::path(dir_.path()) / "c";
    demo::BoardOptions options;
    options.users = users;
    options.selected_share = 0.05;
    options.txt2msg = txt2msg;
    demo::WriteDemoBoard(c_.string(), options);
    users_before_ = ReadAll(c_ / "PCB/MAIN/USERS");
  }

  pid_t Start(const std::string& binary, const std::vector<std::string>& args,
              const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (c_ / out).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (c_ / (out + ".err")).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, c_.c_str());
    std::vector<std::string> argv_text = {binary};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"PATH=" + c_.string() + ":/usr/bin:/bin",
                                    "QUORVAN=C:\\QUORVAN;NS", "QUORVAN_DRIVES=C=" + c_.string()};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Journal(const std::vector<std::string>& args) {
    return Wait(Start(ZELMOR_JOURNAL_BINARY, args, "journal.out"));
  }
  std::string JournalOut() const { return ReadAll(c_ / "journal.out"); }

  TempDir dir_;
  fs::path c_;
  std::string users_before_;
};

TEST_F(KilledPass, InTheWalkIsUndoneToTheExactBytes) {
  MakeBoard(20000, "");
  // Killed once its journal holds some changes (or, on a fast machine, after it has ended:
  // what follows holds either way).
  const fs::path journal = c_ / "QUORVAN/JOURNAL/00000001.JNL";
  const pid_t pass = Start(ZELMOR_BINARY, {"@RULES.TXT"}, "pass.out");
  for (int i = 0; i < 20000; ++i) {
    std::error_code error;
    if (fs::exists(journal, error) && fs::file_size(journal, error) > 40000) break;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  kill(pass, SIGKILL);
  Wait(pass);
  const std::string users_after = ReadAll(c_ / "PCB/MAIN/USERS");
  ASSERT_TRUE(fs::exists(journal));
  ASSERT_NE(users_after, users_before_);

  EXPECT_EQ(Journal({"list"}), 0);
  const std::string list = JournalOut();
  EXPECT_TRUE(list.find("interrupted after record") != std::string::npos ||
              list.find("complete") != std::string::npos)
      << list;
  EXPECT_EQ(Journal({"undo", "last", "--yes"}), 0) << JournalOut();
  EXPECT_TRUE(ReadAll(c_ / "PCB/MAIN/USERS") == users_before_);
  // "last" is still the pass, never the undo: a second undo of it finds nothing to restore.
  EXPECT_EQ(Journal({"undo", "last", "--yes"}), 0) << JournalOut();
  EXPECT_TRUE(ReadAll(c_ / "PCB/MAIN/USERS") == users_before_);
  // Without a terminal to ask on, an undo needs --yes, and nothing is changed.
  EXPECT_EQ(Journal({"undo", "1"}), 2);
  // The undo undone, by its id and --redo, gives back what the killed pass had left.
  EXPECT_EQ(Journal({"undo", "2", "--redo", "--yes"}), 0) << JournalOut();
  EXPECT_TRUE(ReadAll(c_ / "PCB/MAIN/USERS") == users_after);
}

TEST_F(KilledPass, InItsNoticesLeavesTheRestToPost) {
  // The stand-in records each notice's name and, at the third, kills the pass that started it.
  const fs::path stand_in = fs::path(dir_.path()) / "Txt2Msg";
  std::ofstream(stand_in) << "#!/bin/sh\n"
                             "echo \"$5\" >> NAMES.LOG\n"
                             "n=$(wc -l < NAMES.LOG)\n"
                             "if [ \"$n\" -eq 3 ] && [ ! -e KILLED ]; then : > KILLED; "
                             "kill -9 $PPID; fi\n";
  chmod(stand_in.c_str(), 0755);
  MakeBoard(320, stand_in.string());
  EXPECT_EQ(Wait(Start(ZELMOR_BINARY, {"@RULES.TXT"}, "pass.out")), 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(c_ / "KILLED"));

  EXPECT_EQ(Journal({"notices", "last"}), 0) << JournalOut();
  EXPECT_EQ(Journal({"notices", "last"}), 0);
  EXPECT_NE(JournalOut().find("every notice was posted already"), std::string::npos);

  // Every change got its notice; the one being posted when the pass was killed went twice.
  EXPECT_EQ(Journal({"show", "last", "--json"}), 0);
  const std::string json = JournalOut();
  std::map<std::string, int> expected, posted;
  for (size_t at = json.find("\"name\":\""); at != std::string::npos;
       at = json.find("\"name\":\"", at + 1)) {
    const size_t start = at + 8;
    ++expected["-t" + json.substr(start, json.find('"', start) - start)];
  }
  std::istringstream names(ReadAll(c_ / "NAMES.LOG"));
  for (std::string line; std::getline(names, line);) ++posted[line];
  ASSERT_GT(expected.size(), 3u);
  int twice = 0;
  for (const auto& [name, count] : expected) {
    EXPECT_GE(posted[name], count) << name;
    twice += posted[name] - count;
  }
  EXPECT_EQ(twice, 1);
  EXPECT_EQ(json.find("\"pending\""), std::string::npos);
}

}  // namespace
}  // namespace zelmor::testing

// --help and --version of every program the build makes: at once on standard output, exit code
// 0, nothing on standard error, nothing written in the current directory, the version the
// build's.
#include "support/standard_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_program.h"
#include "fake_platform.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

struct Answer {
  int exit_code = -1;
  std::string out, err;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with one argument in `cwd`, standard input /dev/null, its outputs in files
// of `outputs`.
Answer Ask(const std::string& program, const char* option, const std::string& cwd,
           const std::string& outputs) {
  const std::string out = outputs + "/out", err = outputs + "/err";
  ChildOptions options;
  options.argv = {program, option};
  // The build's folder first, so zelmor-event finds the build's zelmor.
  options.env = {"PATH=" + fs::path(ZELMOR_BINARY).parent_path().string() + ":/usr/bin:/bin"};
  options.cwd = cwd;
  options.in = ChildStream::Null();
  options.out = ChildStream::File(out);
  options.err = ChildStream::File(err);
  Answer answer;
  {
    ChildProgram child(options);
    if (!child.started()) return answer;
    answer.exit_code = ExitCodeOf(child.Wait());
  }
  answer.out = ReadText(out);
  answer.err = ReadText(err);
  return answer;
}

TEST(StandardOptions, EveryProgramAnswersHelpAndVersion) {
  const fs::path build = fs::path(ZELMOR_BINARY).parent_path();
  struct Program {
    const char* file;
    std::string name;  // as --version and --help name it
  };
  const Program programs[] = {
      {"zelmor", "zelmor"},
      {"zelmor-preview", "zelmor-preview"},
      {"zelmor-journal", "zelmor-journal"},
      {"zelmor-setup", "zelmor-setup"},
      {"zelmor-demo-board", "zelmor-demo-board"},
      {"zelmor-bench", "zelmor-bench"},
      {"zelmor-soak", "zelmor-soak"},
      {"zelmor-event", "zelmor-event"},
      {"Txt2Msg", "Txt2Msg"},
  };
  TempDir cwd, outputs;
  for (const Program& p : programs) {
    SCOPED_TRACE(p.file);
    const std::string program = (build / p.file).string();
    ASSERT_TRUE(fs::exists(program));
    const Answer version = Ask(program, "--version", cwd.path(), outputs.path());
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.err, "");
    const std::string first = version.out.substr(0, version.out.find('\n'));
    EXPECT_EQ(first.substr(0, p.name.size()), p.name) << version.out;
    EXPECT_EQ(first.substr(first.rfind(' ') + 1), std::string(PackageVersion())) << version.out;
    EXPECT_NE(version.out.find("MIT License"), std::string::npos) << version.out;
    const Answer help = Ask(program, "--help", cwd.path(), outputs.path());
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: " + p.name + " ", 0), 0u) << help.out;
  }
  // No program made a file (a notice log, a demo board, a benchmark folder) where it ran.
  EXPECT_TRUE(fs::is_empty(cwd.path()));
}

TEST(StandardOptions, OnlyTheFirstArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    StandardOption option;
  };
  const Case cases[] = {
      {{"zelmor"}, StandardOption::kNone},
      {{"zelmor", "--help"}, StandardOption::kHelp},
      {{"zelmor", "--version", "x"}, StandardOption::kVersion},
      {{"zelmor", "20:10:50", "--help"}, StandardOption::kNone},
      {{"zelmor", "--HELP"}, StandardOption::kNone},
      {{"zelmor", "--helpme"}, StandardOption::kNone},
  };
  for (const Case& c : cases) {
    std::vector<std::string> text = c.args;
    std::vector<char*> argv;
    for (auto& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(FindStandardOption(static_cast<int>(text.size()), argv.data()), c.option)
        << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace zelmor::testing

#include "host/posix/host_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "fake_platform.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

TEST(PosixEnvironmentTest, EntriesKeepTheHostOrderWithPathInDosForm) {
  PosixEnvironment env({"HOME=/root", "PATH=/usr/local/bin:/usr/bin:/bin", "QUORVAN=C:\\QV NS",
                        "MYPATH=a:b", "EQ=x=y", "EMPTY="},
                       {});
  EXPECT_EQ(env.Entries(),
            (std::vector<std::string>{"HOME=/root", "PATH=/usr/local/bin;/usr/bin;/bin",
                                      "QUORVAN=C:\\QV NS", "MYPATH=a:b", "EQ=x=y", "EMPTY="}));
  EXPECT_EQ(env.Get("PATH"), "/usr/local/bin;/usr/bin;/bin");
  EXPECT_EQ(env.Get("QUORVAN"), "C:\\QV NS");
  EXPECT_EQ(env.Get("MYPATH"), "a:b");
  EXPECT_EQ(env.Get("EQ"), "x=y");
  EXPECT_EQ(env.Get("EMPTY"), "");
  EXPECT_EQ(env.Get("path"), std::nullopt);  // names are exact
  EXPECT_EQ(env.Get("QUORVA"), std::nullopt);
  EXPECT_EQ(env.Get(""), std::nullopt);
}

TEST(PosixEnvironmentTest, TheCommandTailJoinsTheArgumentsBySingleBlanks) {
  struct Case {
    std::vector<std::string> args;
    std::string tail;
  };
  const Case cases[] = {
      {{}, ""},
      {{"20:10:50"}, "20:10:50"},
      {{"@RULES.TXT", "extra"}, "@RULES.TXT extra"},
      {{"a b", "c"}, "a b c"},
      {{"", "x"}, " x"},
  };
  for (const Case& c : cases) EXPECT_EQ(PosixEnvironment({}, c.args).CommandTail(), c.tail);
}

// The host's UTF-8 reaches the program as CP437; what CP437 cannot hold stays as it was.
TEST(PosixEnvironmentTest, HostTextBecomesTheDosNamesItStandsFor) {
  struct Case {
    std::string host, dos;
  } cases[] = {
      {"@R\xC3\x89GLES.TXT", "@R\x90GLES.TXT"},  // É
      {"\xE2\x96\x91x", "\xB0x"},                // ░, three bytes
      {"plain 20:10:50", "plain 20:10:50"},
      {"\xE6\x97\xA5", "\xE6\x97\xA5"},  // 日: not in CP437
      {"caf\xC3", "caf\xC3"},            // cut short
      {"\x90raw", "\x90raw"},            // not UTF-8 at all
      {"\xC0\x80", "\xC0\x80"},          // an overlong NUL
  };
  for (const Case& c : cases) {
    PosixEnvironment env({"QUORVAN=/srv/" + c.host}, {c.host});
    EXPECT_EQ(env.CommandTail(), c.dos) << c.host;
    EXPECT_EQ(env.Get("QUORVAN"), "/srv/" + c.dos) << c.host;
  }
}

TEST(PosixClockTest, IsMonotonicAndSleepLetsTimePass) {
  PosixClock clock;
  uint64_t before = clock.Micros();
  clock.Sleep(2000);
  uint64_t after = clock.Micros();
  EXPECT_GE(after - before, 2000u);
  clock.Sleep(0);
  EXPECT_GE(clock.Micros(), after);
}

// A stand-in for the notice program: it records its arguments, one per line, in args.out in
// the directory it runs in, and ends with exit code 7.
const char kRecorder[] =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.out\n"
    "exit 7\n";

class ProgramRunnerTest : public ::testing::Test {
 protected:
  ProgramRunnerTest() {
    fs::create_directories(Cwd());
    fs::create_directories(Bin());
  }
  std::string Cwd() const { return dir_.path() + "/node"; }
  std::string Bin() const { return dir_.path() + "/bin"; }
  void Program(const std::string& path, const std::string& text, mode_t mode = 0755) const {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
  }
  std::string Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TempDir dir_;
  FakeDisplay display_;
};

TEST_F(ProgramRunnerTest, FindsTheProgramWithoutRegardToCaseAndPassesTheArgumentsAsTheyAre) {
  Program(Cwd() + "/txt2msg", kRecorder);
  PosixProgramRunner runner(Cwd(), "/nonexistent:" + Bin(), &display_);
  SpawnResult r = runner.Run({"Txt2Msg", "C:\\PCB\\MAIN\\MSGS", "JOHN DOE", "$(touch pwned)",
                              "a;b|c", "*", "\"quoted\"", ""});
  EXPECT_EQ(r.kind, SpawnResult::Kind::kExited);
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(
      Read(Cwd() + "/args.out"),
      "[C:\\PCB\\MAIN\\MSGS]\n[JOHN DOE]\n[$(touch pwned)]\n[a;b|c]\n[*]\n[\"quoted\"]\n[]\n");
  EXPECT_FALSE(fs::exists(Cwd() + "/pwned"));
  EXPECT_EQ(display_.suspends, 1);
  EXPECT_EQ(display_.resumes, 1);
}

TEST_F(ProgramRunnerTest, LooksAlongThePathAfterTheCurrentDirectory) {
  Program(Bin() + "/TXT2MSG", kRecorder);
  PosixProgramRunner runner(Cwd(), "::relative/none:/nonexistent:" + Bin(), nullptr);
  SpawnResult r = runner.Run({"txt2msg", "x"});
  EXPECT_EQ(r.kind, SpawnResult::Kind::kExited);
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(Read(Cwd() + "/args.out"), "[x]\n");  // it runs in the current directory

  Program(Cwd() + "/Txt2Msg", "#!/bin/sh\nexit 3\n");
  EXPECT_EQ(runner.Run({"TXT2MSG"}).exit_code, 3);  // the current directory comes first
}

// The board's folders are searched first, and the BBS accounts and door programs can often
// write them while the pass runs as root: a file of the program's name that another account
// could have put there, or may change, is passed over (and named) and the search goes on.
TEST_F(ProgramRunnerTest, AProgramAnotherAccountCouldHavePutThereIsPassedOver) {
  struct Case {
    const char* what;
    std::function<void(const std::string& planted)> make;
    bool passed_over;  // else the planted one runs
    const char* why;
  };
  const std::string node = Cwd();
  const Case cases[] = {
      {"writable by its group", [](const std::string& p) { chmod(p.c_str(), 0775); }, true,
       "other accounts may change it"},
      {"writable by anyone", [](const std::string& p) { chmod(p.c_str(), 0757); }, true,
       "other accounts may change it"},
      {"in a folder anyone may write", [&](const std::string&) { chmod(node.c_str(), 0777); }, true,
       "any account may replace it in its folder"},
      {"in a sticky folder anyone may write",
       [&](const std::string&) { chmod(node.c_str(), 01777); }, false, ""},
      {"this account's own", [](const std::string&) {}, false, ""},
      {"another account's (as root)",
       [](const std::string& p) {
         if (chown(p.c_str(), 65534, 65534) != 0) {
         }
       },
       true, "it belongs to another account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only root can give a file to another account; CI runs as root.
    if (std::string(c.what).find("as root") != std::string::npos && geteuid() != 0) continue;
    chmod(node.c_str(), 0755);
    fs::remove_all(node + "/args.out");
    const std::string planted = node + "/TXT2MSG";
    Program(planted, "#!/bin/sh\nexit 3\n");
    Program(Bin() + "/Txt2Msg", kRecorder);
    c.make(planted);
    PosixProgramRunner runner(node, Bin(), nullptr);
    SpawnResult r = runner.Run({"Txt2Msg", "x"});
    ASSERT_EQ(r.kind, SpawnResult::Kind::kExited);
    EXPECT_EQ(r.exit_code, c.passed_over ? 7 : 3);
    if (c.passed_over) {
      ASSERT_EQ(r.passed_over.size(), 1u);
      EXPECT_EQ(r.passed_over[0].rfind(planted + ": " + c.why, 0), 0u) << r.passed_over[0];
      EXPECT_EQ(r.program, Bin() + "/Txt2Msg");
    } else {
      EXPECT_EQ(r.passed_over, std::vector<std::string>{});
    }
    fs::remove(planted);
  }
  chmod(node.c_str(), 0755);
}

TEST_F(ProgramRunnerTest, OnlyAnExecutableRegularFileIsAProgram) {
  fs::create_directories(Cwd() + "/TXT2MSG");          // a directory
  Program(Bin() + "/Txt2Msg", kRecorder, 0644);        // not executable
  Program(Bin() + "/txt2msg", "#!/bin/sh\nexit 4\n");  // the next match in byte order
  PosixProgramRunner runner(Cwd(), Bin(), &display_);
  EXPECT_EQ(runner.Run({"TXT2MSG"}).exit_code, 4);
  fs::remove(Bin() + "/txt2msg");
  SpawnResult missing = runner.Run({"TXT2MSG"});
  EXPECT_EQ(missing.kind, SpawnResult::Kind::kNotFound);
  // Where it was looked for, for the line that says how many notices were not sent.
  EXPECT_EQ(missing.searched, (std::vector<std::string>{Cwd(), Bin()}));
  EXPECT_EQ(runner.Run({"OTHER"}).kind, SpawnResult::Kind::kNotFound);
  EXPECT_EQ(runner.Run({}).kind, SpawnResult::Kind::kNotFound);
  EXPECT_EQ(runner.Run({""}).kind, SpawnResult::Kind::kNotFound);
  EXPECT_EQ(runner.Run({std::string("TXT\0MSG", 7)}).kind, SpawnResult::Kind::kNotFound);
  EXPECT_EQ(display_.suspends, 1);  // only a program that is started gives up the screen
  EXPECT_EQ(display_.resumes, 1);
}

TEST_F(ProgramRunnerTest, AFileTheHostCannotStartIsAFailureNotAShellScript) {
  Program(Cwd() + "/TXT2MSG", "MZ\x90\x00 this is a DOS program", 0755);
  PosixProgramRunner runner(Cwd(), "", &display_);
  SpawnResult r = runner.Run({"Txt2Msg", "x"});
  EXPECT_EQ(r.kind, SpawnResult::Kind::kFailed);
  EXPECT_EQ(r.program, Cwd() + "/TXT2MSG");  // named with the reason on standard error
  EXPECT_EQ(r.reason, "not a program this host can run");
  EXPECT_EQ(display_.suspends, display_.resumes);
}

// The look-up alone (zelmor-setup --check) finds what Run would start, starts nothing, and
// tells a file the host cannot start and a passed-over one as Run would.
TEST_F(ProgramRunnerTest, LocateFindsWhatRunWouldStartAndStartsNothing) {
  PosixProgramRunner runner(Cwd(), Bin(), &display_);
  EXPECT_EQ(runner.Locate("Txt2Msg").kind, SpawnResult::Kind::kNotFound);
  Program(Bin() + "/TXT2MSG", kRecorder);
  SpawnResult found = runner.Locate("Txt2Msg");
  EXPECT_EQ(found.kind, SpawnResult::Kind::kExited);
  EXPECT_EQ(found.program, Bin() + "/TXT2MSG");
  EXPECT_FALSE(fs::exists(Bin() + "/args.out"));
  EXPECT_FALSE(fs::exists(Cwd() + "/args.out"));

  Program(Cwd() + "/Txt2Msg", "MZ\x90\x00 a DOS program", 0775);  // passed over: group-writable
  found = runner.Locate("Txt2Msg");
  EXPECT_EQ(found.program, Bin() + "/TXT2MSG");
  ASSERT_EQ(found.passed_over.size(), 1u);
  EXPECT_EQ(found.passed_over[0].rfind(Cwd() + "/Txt2Msg: other accounts may change it", 0), 0u);

  chmod((Cwd() + "/Txt2Msg").c_str(), 0755);
  found = runner.Locate("Txt2Msg");
  EXPECT_EQ(found.kind, SpawnResult::Kind::kFailed);
  EXPECT_EQ(found.program, Cwd() + "/Txt2Msg");
  EXPECT_EQ(found.reason, "not a program this host can run");
  EXPECT_EQ(display_.suspends, 0);
}

TEST_F(ProgramRunnerTest, AHostPathNamesTheProgramItselfAndASignalEndIsReported) {
  Program(Bin() + "/killer", "#!/bin/sh\nkill -9 $$\n");
  PosixProgramRunner runner(Cwd(), "", nullptr);
  SpawnResult r = runner.Run({Bin() + "/killer"});
  EXPECT_EQ(r.kind, SpawnResult::Kind::kExited);
  EXPECT_EQ(r.exit_code, 128 + 9);
  EXPECT_EQ(runner.Run({Bin() + "/none"}).kind, SpawnResult::Kind::kNotFound);
}

}  // namespace
}  // namespace zelmor::testing

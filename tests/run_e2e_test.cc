// Runs of the real binary without a terminal: standard input a pipe (each byte a key), standard
// output a pipe (the final screen's text), the package files on a mapped drive.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_program.h"
#include "fake_platform.h"
#include "package_fixture.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;  // when asked for
};

// Starts the binary with the arguments and environment in the directory, feeds it `keys` and
// waits for it; standard error goes to err_file when one is named.
Outcome RunBinary(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& cwd, const std::string& keys,
                  const std::string& err_file = "") {
  ChildOptions options;
  options.argv = {ZELMOR_BINARY};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = env;
  options.cwd = cwd;
  options.in = ChildStream::Pipe();
  options.out = ChildStream::Pipe();
  options.err = err_file.empty() ? ChildStream::Null() : ChildStream::File(err_file);
  options.alarm_seconds = 60;  // a run that hangs is ended
  ChildProgram child(options);
  if (!child.started()) return {};
  signal(SIGPIPE, SIG_IGN);
  if (!keys.empty() && write(child.input(), keys.data(), keys.size()) < 0) {
    // the program may have ended without reading its keys
  }
  child.CloseInput();
  Outcome outcome;
  outcome.out = child.ReadOutput();
  outcome.exit_code = ShellStatusOf(child.Wait());
  if (!err_file.empty()) {
    std::ifstream in(err_file, std::ios::binary);
    outcome.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return outcome;
}

// The usage screen's text, which a run without a usable argument prints while it shows.
bool ShowsUsage(const Outcome& run) {
  return run.out.find("│                Zelmor Sec:NewSec:Max Downloads              │\n") !=
         std::string::npos;
}

struct RunE2eTest : ::testing::Test {
  RunE2eTest() : drive_c(temp.path() + "/c") { fs::create_directories(drive_c); }
  void Write(const std::string& relative, const std::string& bytes) {
    fs::path p = drive_c + "/" + relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  void InstallPackage() {
    Write("QUORVAN/Quorvan.opt", OptionsBytes());
    Write("QUORVAN/Quorvan.dat", CatalogBytes());
    Write("QUORVAN/Quorvan.cfg", RunConfigBytes("C:\\PCB"));
  }
  std::vector<std::string> Env(const std::string& quorvan) {
    std::vector<std::string> env = {"QUORVAN_DRIVES=C=" + drive_c, "PATH=/usr/bin:/bin",
                                    "TERM=dumb"};
    if (!quorvan.empty()) env.push_back("QUORVAN=" + quorvan);
    return env;
  }
  TempDir temp;
  std::string drive_c;
};

TEST_F(RunE2eTest, ADirectoryWithoutThePackageIsNotConfigured) {
  Outcome run = RunBinary({}, Env(""), drive_c, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "Quorvandix NOT Configured.  Exiting...\n");
}

// The usage screen's text goes to standard output while it shows, so a log says why nothing
// happened; the run then clears the screen, and the empty final screen adds nothing.
TEST_F(RunE2eTest, NoOrABadArgumentPrintsTheUsageScreenAndEndsWithZero) {
  InstallPackage();
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"20:0:5"}}) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    Outcome run = RunBinary(args, Env("C:\\QUORVAN;NS"), drive_c, "x");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(ShowsUsage(run)) << run.out;
    // A script that asks for the strict codes tells the usage screen from a pass.
    std::vector<std::string> strict = Env("C:\\QUORVAN;NS");
    strict.push_back("ZELMOR_STRICT_EXIT=1");
    EXPECT_EQ(RunBinary(args, strict, drive_c, "x").exit_code, 243);
    const std::string bottom =
        "        └─────────────────────────────────────────────────────────────┘\n";
    EXPECT_TRUE(run.out.size() > bottom.size() &&
                run.out.compare(run.out.size() - bottom.size(), bottom.size(), bottom) == 0)
        << run.out;
  }
}

// A word that begins with "-" and a letter is an option wherever it stands in the tail, never
// read into the rule's last number: --dry-run runs the preview, --help and --version answer, any
// other is refused with a line, and in no case is a record changed or a file made.
TEST_F(RunE2eTest, OptionWordsAnywhereInTheTailNeverMakeAPass) {
  InstallPackage();
  Write("PCB/pcboard.dat", PCBoardDatBytes("C:\\PCB\\USERS"));
  const std::string users =
      UserRecordBytes("ANN", 20, 3, 60, 1) + UserRecordBytes("BOB", 20, 3, 70, 2);
  Write("PCB/USERS", users);
  const auto listing = [&] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(drive_c)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files.emplace_back(entry.path().string(),
                         std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return files;
  };
  const auto before = listing();
  struct Case {
    std::vector<std::string> args;
    std::string out_starts;  // empty: nothing on standard output
    std::string err_has;
    int code, strict_code;
  } cases[] = {
      {{"20:10:50", "--dry-run"}, "Zelmor preview of 20:10:50: what a pass would do.", "", 0, 0},
      {{"-n", "20:10:50"}, "Zelmor preview of 20:10:50: what a pass would do.", "", 0, 0},
      {{"20:10:50 --dry-run"}, "Zelmor preview of 20:10:50: what a pass would do.", "", 0, 0},
      {{"20:10:50", "--help"}, "Usage: zelmor Sec:NewSec:MaxDownloads\n", "", 0, 0},
      {{"-h"}, "Usage: zelmor Sec:NewSec:MaxDownloads\n", "", 0, 0},
      {{"20:10:50", "-V"}, "zelmor ", "", 0, 0},
      {{"20:10:50", "--bogus"}, "", "zelmor: --bogus is no option of zelmor", 0, 245},
      {{"--bogus"}, "", "zelmor: --bogus is no option of zelmor", 0, 245},
      {{"20:10:50", "-x"}, "", "zelmor: -x is no option of zelmor", 0, 245},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> env = Env("C:\\QUORVAN;NS");
    Outcome run = RunBinary(c.args, env, drive_c, "x", temp.path() + "/err");
    EXPECT_EQ(run.exit_code, c.code) << run.err;
    if (c.out_starts.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.out.rfind(c.out_starts, 0), 0u) << run.out;
    }
    EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
    env.push_back("ZELMOR_STRICT_EXIT=1");
    EXPECT_EQ(RunBinary(c.args, env, drive_c, "x").exit_code, c.strict_code);
    EXPECT_EQ(listing(), before);
  }
  // A plain word after the rule keeps the DOS reading, and says what it reads as.
  Outcome words =
      RunBinary({"20:10:50", "1"}, Env("C:\\QUORVAN;NS"), drive_c, "", temp.path() + "/err");
  EXPECT_EQ(words.exit_code, 0);
  EXPECT_NE(words.err.find("MaxDownloads \"50 1\" reads as 501"), std::string::npos) << words.err;
  std::ifstream in(drive_c + "/PCB/USERS", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), users);  // nobody has 501
}

// --help and --version are answered before anything is read: with or without a package, no
// file is created or changed, nothing is drawn and no key is waited for.
TEST_F(RunE2eTest, HelpAndVersionTouchNoFile) {
  InstallPackage();
  const auto listing = [&] {
    std::vector<std::pair<std::string, uintmax_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(drive_c))
      files.emplace_back(entry.path().string(),
                         entry.is_regular_file() ? fs::file_size(entry.path()) : 0);
    return files;
  };
  const auto before = listing();
  Outcome help = RunBinary({"--help"}, Env("C:\\QUORVAN"), drive_c, "");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: zelmor Sec:NewSec:MaxDownloads\n", 0), 0u) << help.out;
  for (const char* variable : {"QUORVAN_DRIVES", "QUORVAN ", "PATH"})
    EXPECT_NE(help.out.find(std::string("\n  ") + variable), std::string::npos) << variable;
  Outcome version = RunBinary({"--version"}, Env("C:\\QUORVAN"), drive_c, "");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("zelmor ", 0), 0u) << version.out;
  EXPECT_EQ(listing(), before);
}

TEST_F(RunE2eTest, AMissingCatalogIsNamedWithItsPath) {
  InstallPackage();
  fs::remove(drive_c + "/QUORVAN/Quorvan.dat");
  Outcome run = RunBinary({"20:10:50"}, Env("C:\\QUORVAN;NS"), drive_c, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            "Quorvandix Text File Not Found!\n"
            "File name : C:\\QUORVAN\\Quorvan.dat\n"
            "Exiting\n");
}

TEST_F(RunE2eTest, AShortRunConfigurationIsNotConfigured) {
  InstallPackage();
  Write("QUORVAN/Quorvan.cfg", std::string(86, 'c'));
  Outcome run = RunBinary({"20:10:50"}, Env("C:\\QUORVAN;NS"), drive_c, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "Quorvandix NOT Configured.  Exiting...\n");
}

// Without a drive map the home directory can be given as a host path.
TEST_F(RunE2eTest, QuorvanMayNameAHostDirectory) {
  InstallPackage();
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "QUORVAN=" + drive_c + "/QUORVAN;NS"};
  Outcome run = RunBinary({"/"}, env, temp.path(), "k");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(ShowsUsage(run)) << run.out;

  fs::remove(drive_c + "/QUORVAN/Quorvan.opt");
  run = RunBinary({}, env, temp.path(), "k");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "Quorvandix NOT Configured.  Exiting...\n");
}

// The package found along PATH, beside Quorvan.exe, whenever QUORVAN names no home directory
// among the three tokens the search reads: a directory in a fourth token is dropped.
TEST_F(RunE2eTest, ThePathSearchFindsThePackage) {
  InstallPackage();
  Write("QUORVAN/Quorvan.exe", "MZ");
  for (const std::string quorvan :
       {"NS", "X;Y;Z;C:\\QUORVAN", "X;Y;NS;C:\\ELSEWHERE", "X;Y;Z;/nowhere"}) {
    std::vector<std::string> env = Env(quorvan);
    env[1] = "PATH=/usr/bin:" + drive_c + "/QUORVAN:/bin";
    // Run from another directory, so only the search can find the package.
    Outcome run = RunBinary({}, env, temp.path(), "k");
    EXPECT_EQ(run.exit_code, 0) << quorvan;
    EXPECT_TRUE(ShowsUsage(run)) << quorvan << "\n" << run.out;
  }
}

}  // namespace
}  // namespace zelmor::testing

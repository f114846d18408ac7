// The event hand-off: ZELMOR.COM on the DOS side writes a request into the hand-off folder,
// `zelmor-event --serve` on the host runs the pass and writes the reply. The host side is run
// against requests written by hand (each one as a BBS account could write it); the whole
// hand-off runs under Debian's DOSBox, headless, with a batch file that records the ERRORLEVEL
// it saw. That emulator has no record locks: these runs cover the hand-off only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_program.h"
#include "demo_board.h"
#include "fake_platform.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

// zelmor-event as the build writes it from docs/examples (its version filled in), as installed.
const std::string kEventScript =
    (std::filesystem::path(ZELMOR_BINARY).parent_path() / "zelmor-event").string();

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The folder along the usual ones that holds the program, or its name as given.
std::string Located(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  for (const char* folder : {"/usr/bin", "/bin", "/usr/games", "/usr/local/bin"}) {
    const fs::path path = fs::path(folder) / program;
    if (access(path.c_str(), X_OK) == 0) return path.string();
  }
  return program;
}

// A child program with its output and errors in a file, in a process group of its own; stopped
// with SIGTERM (so that zelmor-event cleans up after itself) or waited for.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
        const std::string& cwd, const std::string& output, unsigned limit_seconds)
      : program_(ChildOptions{.argv = args,
                              .program = Located(args.at(0)),
                              .env = env,
                              .cwd = cwd,
                              .in = ChildStream::Null(),
                              .out = ChildStream::File(output),
                              .err = ChildStream::Output(),
                              .own_process_group = true,
                              .alarm_seconds = limit_seconds}) {}
  ~Child() { Stop(); }
  int Wait() { return ShellStatusOf(program_.Wait()); }
  int Stop() {
    if (program_.pid() > 0) kill(program_.pid(), SIGTERM);
    return Wait();
  }

 private:
  ChildProgram program_;
};

// Waits up to 20 s for a condition that another process brings about.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct EventHandOff : ::testing::Test {
  EventHandOff() : root(temp.path()), drive_c(root / "c"), folder(drive_c / "EVENT") {
    demo::BoardOptions options;
    options.txt2msg = ZELMOR_TXT2MSG_STANDIN;
    demo::WriteDemoBoard(drive_c.string(), options);
    fs::create_directories(folder);
  }

  std::vector<std::string> Env() const {
    const std::string build = fs::path(ZELMOR_BINARY).parent_path().string();
    return {"QUORVAN_DRIVES=C=" + drive_c.string(),
            "QUORVAN=C:\\QUORVAN",
            "PATH=" + build + ":/usr/bin:/bin",
            "HOME=" + root.string(),
            "TERM=dumb",
            "SDL_VIDEODRIVER=dummy",
            "SDL_AUDIODRIVER=dummy"};
  }
  std::vector<std::string> Serve(bool once) const {
    std::vector<std::string> args = {kEventScript, "--serve", folder.string(), "--log",
                                     (root / "event.log").string()};
    if (once) args.push_back("--once");
    return args;
  }
  int ServeOnce() {
    Child child(Serve(true), Env(), drive_c.string(), (root / "serve.out").string(), 60);
    return child.Wait();
  }
  bool PassRan() const {
    return ReadFile(drive_c / "PCB/MAIN/USERS") != ReadFile(drive_c / "PCB/MAIN/USERS.BEFORE");
  }
  std::string Log() const { return ReadFile(root / "event.log"); }

  TempDir temp;
  fs::path root, drive_c, folder;
};

// ---- The host side alone --------------------------------------------------------------------

TEST_F(EventHandOff, AWellFormedRequestRunsThePassAndGetsAWholeReply) {
  WriteFile(folder / "ZELMOR.REQ", "ZELMOR 0000ABCD\r\n20:10:50\r\n");
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_TRUE(PassRan());
  EXPECT_FALSE(fs::exists(folder / "ZELMOR.REQ"));
  const std::string reply = ReadFile(folder / "ZELMOR.RPY");
  EXPECT_EQ(reply.substr(0, 19), "ZELMOR 0000ABCD 0\r\n");
  EXPECT_NE(reply.find("       Pass complete.  Zelmor.BLT lists every user that was moved.\r\n"),
            std::string::npos);
  EXPECT_EQ(reply.back(), '\x1a');
  EXPECT_EQ(fs::status(folder / "ZELMOR.RPY").permissions() & fs::perms::others_read,
            fs::perms::others_read);
  // Only the reply is left behind: no temporary file of the host's.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

// A request is found without regard to the case of its name, as DOS file systems do.
TEST_F(EventHandOff, ARequestNamedInLowerCaseIsServed) {
  WriteFile(folder / "zelmor.req", "ZELMOR 12345678\r\n20:10:50\r\n");
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_TRUE(PassRan());
  EXPECT_EQ(ReadFile(folder / "ZELMOR.RPY").substr(0, 19), "ZELMOR 12345678 0\r\n");
}

// The DOS tail is CP437: its rule file name reaches zelmor as the name DOS gives that file.
TEST_F(EventHandOff, AnArgumentInCp437NamesTheFileDosCallsBySoName) {
  WriteFile(drive_c / "QUORVAN/R\u00c9GLES.TXT", demo::RulesFileBytes());
  WriteFile(folder / "ZELMOR.REQ", "ZELMOR 0000ABCD\r\n@R\x90GLES.TXT\r\n");
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_TRUE(PassRan());
  EXPECT_EQ(ReadFile(folder / "ZELMOR.RPY").substr(0, 19), "ZELMOR 0000ABCD 0\r\n");
  EXPECT_NE(Log().find("zelmor @R\u00c9GLES.TXT in "), std::string::npos) << Log();
}

// Requests that any account which can write the folder might leave there: none runs a pass;
// one whose token line can be read gets a reply that says why (exit code 252).
TEST_F(EventHandOff, ARefusedRequestRunsNoPass) {
  struct Case {
    const char* what;
    std::string bytes;
    bool replied;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"an option", "ZELMOR 0000ABCD\r\n-rf\r\n", true, "begins with \"-\""},
      {"an option after blanks", "ZELMOR 0000ABCD\r\n   --help\r\n", true, "begins with \"-\""},
      {"128 bytes", "ZELMOR 0000ABCD\r\n" + std::string(128, '2') + "\r\n", true,
       "longer than 127 bytes"},
      {"a control character", "ZELMOR 0000ABCD\r\n20:10:50\x1b[2J\r\n", true, "control character"},
      {"a second argument line", "ZELMOR 0000ABCD\r\n20:10:50\r\n30:10:50\r\n", true,
       "not one argument line"},
      {"no line end", "ZELMOR 0000ABCD\r\n20:10:50", true, "not one argument line"},
      {"a NUL byte", std::string("ZELMOR 0000ABCD\r\n20:10\0:50\r\n", 28), false, "NUL byte"},
      {"no token line", "20:10:50\r\n", false, "token line"},
      {"a lower-case token", "ZELMOR 0000abcd\r\n20:10:50\r\n", false, "token line"},
      {"a huge file", "ZELMOR 0000ABCD\r\n" + std::string(100000, '1') + "\r\n", false,
       "longer than a request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder / "ZELMOR.RPY");
    WriteFile(folder / "ZELMOR.REQ", c.bytes);
    EXPECT_EQ(ServeOnce(), 0);
    EXPECT_FALSE(PassRan());
    EXPECT_FALSE(fs::exists(folder / "ZELMOR.REQ"));
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    if (c.replied) {
      const std::string reply = ReadFile(folder / "ZELMOR.RPY");
      EXPECT_EQ(reply.substr(0, 22), "ZELMOR 0000ABCD 252\r\nz");
      EXPECT_NE(reply.find(c.logged), std::string::npos);
    } else {
      EXPECT_FALSE(fs::exists(folder / "ZELMOR.RPY"));
    }
  }
}

// The request is never read through a link or from a pipe: a link to a file only root can read
// is not followed, and a pipe that nobody writes to does not hold up the host.
TEST_F(EventHandOff, ARequestThatIsNoPlainFileIsRefused) {
  const fs::path secret = root / "secret";
  WriteFile(secret, "ZELMOR 0000ABCD\r\n20:10:50\r\n");
  fs::create_symlink(secret, folder / "ZELMOR.REQ");
  EXPECT_EQ(ServeOnce(), 0);
  ASSERT_EQ(mkfifo((folder / "ZELMOR.REQ").c_str(), 0666), 0);
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_FALSE(PassRan());
  EXPECT_FALSE(fs::exists(folder / "ZELMOR.RPY"));
  EXPECT_TRUE(fs::exists(secret));
  std::string log = Log();
  size_t first = log.find("not a plain file");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("not a plain file", first + 1), std::string::npos) << log;
}

// The argument reaches zelmor as one argument, never through a shell.
TEST_F(EventHandOff, ShellTextInTheArgumentIsOnlyText) {
  for (const char* argument :
       {"20:10:50;touch PWNED", "20:10:50$(touch PWNED)", "20:10:50`touch PWNED`",
        "20:10:50 > PWNED", "20:10:50 | touch PWNED"}) {
    SCOPED_TRACE(argument);
    WriteFile(folder / "ZELMOR.REQ", std::string("ZELMOR 0000ABCD\r\n") + argument + "\r\n");
    EXPECT_EQ(ServeOnce(), 0);
    EXPECT_TRUE(fs::exists(folder / "ZELMOR.RPY"));
    EXPECT_NE(Log().find(std::string("zelmor ") + argument + " in "), std::string::npos);
    EXPECT_FALSE(fs::exists(drive_c / "PWNED"));
    EXPECT_FALSE(fs::exists(folder / "PWNED"));
  }
}

// The watching host side serves each request as it arrives, one after the other, whether it
// is renamed into place (as ZELMOR.COM does) or written in place.
TEST_F(EventHandOff, TheWatchingHostServesEachRequestAsItArrives) {
  Child host(Serve(false), Env(), drive_c.string(), (root / "serve.out").string(), 60);
  const fs::path reply = folder / "ZELMOR.RPY";
  WriteFile(folder / "ZELMOR.RQT", "ZELMOR 00000001\r\n20:10:50\r\n");
  fs::rename(folder / "ZELMOR.RQT", folder / "ZELMOR.REQ");
  EXPECT_TRUE(Eventually([&] { return ReadFile(reply).starts_with("ZELMOR 00000001 0\r\n"); }));
  WriteFile(folder / "ZELMOR.REQ", "ZELMOR 00000002\r\n-x\r\n");
  EXPECT_TRUE(Eventually([&] { return ReadFile(reply).starts_with("ZELMOR 00000002 252\r\n"); }));
  EXPECT_EQ(host.Stop(), 143);
  EXPECT_TRUE(PassRan());
}

// A request left from before the host side started (a reboot, a stopped service) runs no pass
// and is removed, so that it does not block the next one.
TEST_F(EventHandOff, ARequestFromBeforeTheHostStartedIsIgnored) {
  const fs::path request = folder / "ZELMOR.REQ";
  WriteFile(request, "ZELMOR 0000ABCD\r\n20:10:50\r\n");
  utimbuf long_ago = {1, 1};  // before the system's boot
  ASSERT_EQ(utime(request.c_str(), &long_ago), 0);
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_FALSE(fs::exists(request));
  EXPECT_NE(Log().find("ignored the request " + request.string() + " written 1970-01-01"),
            std::string::npos)
      << Log();

  // The watching host side: a request a minute older than its start.
  WriteFile(request, "ZELMOR 0000ABCD\r\n20:10:50\r\n");
  const time_t minute_ago = time(nullptr) - 60;
  utimbuf before = {minute_ago, minute_ago};
  ASSERT_EQ(utime(request.c_str(), &before), 0);
  Child host(Serve(false), Env(), drive_c.string(), (root / "serve.out").string(), 60);
  EXPECT_TRUE(Eventually([&] { return !fs::exists(request); }));
  EXPECT_TRUE(Eventually([&] {
    const std::string log = Log();
    return log.find("ignored", log.find("ignored") + 1) != std::string::npos;
  })) << Log();
  host.Stop();
  EXPECT_FALSE(PassRan());
  EXPECT_FALSE(fs::exists(folder / "ZELMOR.RPY"));
}

// The files a single pass writes in the board (the log, by default in the current directory,
// and the --done file) and the error log it reads there are never used through a link that an
// account which can write the board put in their place: the pass runs as root from cron.
TEST_F(EventHandOff, TheFilesInTheBoardAreNeverUsedThroughALink) {
  const fs::path log_target = root / "log-target", done_target = root / "done-target";
  WriteFile(log_target, "root's own\n");
  WriteFile(done_target, "root's own\n");
  fs::create_symlink(log_target, drive_c / "zelmor-event.log");
  fs::create_symlink(done_target, drive_c / "ZELMOR.END");
  fs::create_symlink(root / "error-target", drive_c / "PCB/QUORVAN.ERR");
  WriteFile(root / "error-target", "");
  Child child({kEventScript, "--error-log", "PCB/QUORVAN.ERR", "--done", "ZELMOR.END", "20:10:50"},
              Env(), drive_c.string(), (root / "pass.out").string(), 60);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(PassRan());
  EXPECT_EQ(ReadFile(log_target), "root's own\n");
  EXPECT_EQ(ReadFile(done_target), "root's own\n");
  // The link is replaced by the done file itself, which the DOS side waits for.
  EXPECT_FALSE(fs::is_symlink(drive_c / "ZELMOR.END"));
  EXPECT_EQ(ReadFile(drive_c / "ZELMOR.END"), "exit 0\r\n");
  const std::string out = ReadFile(root / "pass.out");
  EXPECT_NE(out.find("cannot write the log zelmor-event.log"), std::string::npos) << out;
  EXPECT_NE(out.find("the error log PCB/QUORVAN.ERR is a link, not read"), std::string::npos)
      << out;

  // A pipe in the log's place that nobody reads does not hold the pass up.
  fs::remove(drive_c / "zelmor-event.log");
  ASSERT_EQ(mkfifo((drive_c / "zelmor-event.log").c_str(), 0666), 0);
  Child piped({kEventScript, "20:10:50"}, Env(), drive_c.string(), (root / "pass.out").string(),
              60);
  EXPECT_EQ(piped.Wait(), 0);
  EXPECT_NE(ReadFile(root / "pass.out").find("cannot write the log"), std::string::npos);
}

// The reply is never written through a link or into a file left in its place: a reply name
// that is a link to a file of root's is replaced, the file left as it was.
TEST_F(EventHandOff, AReplyLeftInPlaceIsReplacedNotWrittenThrough) {
  const fs::path target = root / "target";
  WriteFile(target, "root's own\n");
  fs::create_symlink(target, folder / "ZELMOR.RPY");
  WriteFile(folder / "ZELMOR.REQ", "ZELMOR 0000ABCD\r\n20:10:50\r\n");
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_EQ(ReadFile(target), "root's own\n");
  EXPECT_FALSE(fs::is_symlink(folder / "ZELMOR.RPY"));
  EXPECT_EQ(ReadFile(folder / "ZELMOR.RPY").substr(0, 19), "ZELMOR 0000ABCD 0\r\n");
}

TEST_F(EventHandOff, UsageErrors) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--serve", folder.string(), "20:10:50"},
        {"--serve", folder.string(), "--when", "X"},
        {"--once", "20:10:50"},
        {"--once"}}) {
    args.insert(args.begin(), kEventScript);
    Child child(args, Env(), drive_c.string(), (root / "serve.out").string(), 60);
    EXPECT_EQ(child.Wait(), 2);
    EXPECT_NE(ReadFile(root / "serve.out").find("usage: zelmor-event"), std::string::npos);
  }
  Child missing({kEventScript, "--serve", (folder / "NONE").string(), "--once"}, Env(),
                drive_c.string(), (root / "serve.out").string(), 60);
  EXPECT_EQ(missing.Wait(), 1);
}

// ---- The whole hand-off in DOSBox -----------------------------------------------------------

// What the batch file saw.
struct DosRun {
  int errorlevel = -1;
  std::string output;  // ZELMOR's standard output, CP437
};

struct DosHandOff : EventHandOff {
  void SetUp() override {
    ASSERT_STRNE(ZELMOR_COM, "") << "NASM is missing: run tools/setup.sh";
    ASSERT_EQ(system("command -v dosbox > /dev/null"), 0)
        << "DOSBox is missing: run tools/setup.sh";
    fs::copy_file(ZELMOR_COM, drive_c / "ZELMOR.COM");
    fs::copy_file(ZELMOR_KEY_COM, drive_c / "KEY.COM");
  }

  // Starts DOSBox on the batch lines, then the ERRORLEVEL ladder that writes what they saw.
  std::unique_ptr<Child> StartBatch(const std::vector<std::string>& lines) {
    std::string batch = "@ECHO OFF\r\n";
    for (const std::string& line : lines) batch += line + "\r\n";
    for (int level = 0; level <= 255; ++level) {
      batch +=
          "IF ERRORLEVEL " + std::to_string(level) + " SET LEVEL=" + std::to_string(level) + "\r\n";
    }
    batch += "ECHO %LEVEL%> C:\\LEVEL.TXT\r\n";
    WriteFile(drive_c / "TEST.BAT", batch);
    fs::remove(drive_c / "LEVEL.TXT");
    const fs::path config = root / "dosbox.conf";
    WriteFile(config,
              "[dosbox]\nmemsize=4\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n"
              "[speaker]\npcspeaker=false\n[autoexec]\nmount c \"" +
                  drive_c.string() + "\"\nc:\ncall TEST.BAT\nexit\n");
    return std::make_unique<Child>(std::vector<std::string>{"dosbox", "-conf", config.string()},
                                   Env(), root.string(), (root / "dosbox.out").string(), 60);
  }
  DosRun Collect(Child& dosbox) {
    EXPECT_EQ(dosbox.Wait(), 0) << ReadFile(root / "dosbox.out");
    DosRun run;
    const std::string level = ReadFile(drive_c / "LEVEL.TXT");
    if (!level.empty()) run.errorlevel = std::stoi(level);
    run.output = ReadFile(drive_c / "OUT.TXT");
    return run;
  }
  DosRun RunBatch(const std::vector<std::string>& lines) { return Collect(*StartBatch(lines)); }
};

TEST_F(DosHandOff, APassEndsWithItsExitCodeAsTheErrorlevel) {
  Child host({kEventScript, "--serve", drive_c.string(), "--log", (root / "event.log").string()},
             Env(), drive_c.string(), (root / "serve.out").string(), 60);
  DosRun run = RunBatch({"ZELMOR 20:10:50 > OUT.TXT"});  // the default folder, C:\ .
  EXPECT_EQ(run.errorlevel, 0);
  EXPECT_NE(run.output.find("\r\n       Pass complete.  Zelmor.BLT lists every user that was "
                            "moved.\r\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(PassRan());
  EXPECT_FALSE(fs::exists(drive_c / "ZELMOR.RPY"));  // read and deleted
  EXPECT_FALSE(fs::exists(drive_c / "ZELMOR.REQ"));
  EXPECT_NE(Log().find("zelmor 20:10:50 in " + drive_c.string()), std::string::npos);
}

TEST_F(DosHandOff, AMissingUsersFileGivesErrorlevel5) {
  fs::remove(drive_c / "PCB/MAIN/USERS");
  Child host(Serve(false), Env(), drive_c.string(), (root / "serve.out").string(), 60);
  DosRun run = RunBatch({"SET ZELMORDIR=C:\\EVENT", "ZELMOR 20:10:50 > OUT.TXT"});
  EXPECT_EQ(run.errorlevel, 5);
  EXPECT_NE(run.output.find("not found"), std::string::npos) << run.output;
}

TEST_F(DosHandOff, ARequestTheHostRefusesGivesErrorlevel252AndNoPass) {
  Child host(Serve(false), Env(), drive_c.string(), (root / "serve.out").string(), 60);
  DosRun run = RunBatch({"SET ZELMORDIR=C:\\EVENT\\", "ZELMOR -rf > OUT.TXT"});
  EXPECT_EQ(run.errorlevel, 252);
  EXPECT_EQ(run.output,
            "zelmor-event: the host refused the request: its argument begins with "
            "\"-\".\r\n");
  EXPECT_FALSE(PassRan());
}

// A request of another node's still waits when ZELMOR starts: its own is placed only once the
// host has taken that one, and the reply to the other request is not taken for its own. The
// host side is started for each request, as a path unit does.
TEST_F(DosHandOff, ARequestWaitingBeforeItIsServedFirst) {
  WriteFile(folder / "ZELMOR.REQ", "ZELMOR 0000ABCD\r\n-x\r\n");
  std::unique_ptr<Child> dosbox =
      StartBatch({"SET ZELMORDIR=C:\\EVENT", "ZELMOR 20:10:50 > OUT.TXT"});
  ASSERT_TRUE(Eventually([&] { return fs::exists(folder / "ZELMOR.RQT"); }));
  EXPECT_EQ(ServeOnce(), 0);  // the other request, refused; its reply stays until the next one
  EXPECT_TRUE(Eventually(
      [&] { return fs::exists(folder / "ZELMOR.REQ") || fs::exists(drive_c / "LEVEL.TXT"); }));
  EXPECT_EQ(ServeOnce(), 0);
  DosRun run = Collect(*dosbox);
  EXPECT_EQ(run.errorlevel, 0);
  EXPECT_NE(run.output.find("Pass complete."), std::string::npos) << run.output;
  EXPECT_TRUE(PassRan());
  EXPECT_NE(Log().find("refused the request"), std::string::npos) << Log();
}

// Without a host: the wait ends by the time-out or by a key, and the request is withdrawn.
TEST_F(DosHandOff, AWaitWithoutAReplyEndsByTimeOutOrByAKey) {
  struct Case {
    std::vector<std::string> lines;
    int errorlevel;
    const char* said;
  };
  const std::vector<Case> cases = {
      {{"SET ZELMORTO=1", "ZELMOR 20:10:50 > OUT.TXT"},
       253,
       "ZELMOR: the host did not reply within 1 s.\r\n"},
      {{"KEY", "ZELMOR 20:10:50 > OUT.TXT"},
       254,
       "ZELMOR: a key stopped the wait for the host.\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {"SET ZELMORDIR=C:\\EVENT"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    DosRun run = RunBatch(lines);
    EXPECT_EQ(run.errorlevel, c.errorlevel);
    EXPECT_EQ(run.output,
              std::string(c.said) + "The request was withdrawn; the host runs no pass for it.\r\n");
    EXPECT_TRUE(fs::is_empty(folder));
  }
  DosRun bad = RunBatch({"SET ZELMORTO=0", "ZELMOR 20:10:50 > OUT.TXT"});
  EXPECT_EQ(bad.errorlevel, 255);
  EXPECT_EQ(bad.output, "ZELMOR: ZELMORTO must be a number of seconds from 1 to 65535.\r\n");
  DosRun missing = RunBatch({"SET ZELMORDIR=C:\\NOWHERE", "ZELMOR 20:10:50 > OUT.TXT"});
  EXPECT_EQ(missing.errorlevel, 255);
  EXPECT_EQ(missing.output, "ZELMOR: cannot write the request in C:\\NOWHERE\r\n");
  EXPECT_FALSE(PassRan());
}

}  // namespace
}  // namespace zelmor::testing

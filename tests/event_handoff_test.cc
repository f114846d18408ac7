// The event hand-off: ZELMOR.COM on the DOS side writes a request into the hand-off folder,
// `zelmor-event --serve` on the host runs the pass and writes the reply. The host side is run
// against requests written by hand (each one as a BBS account could write it), with the real
// zelmor or with a stand-in pass that ends with the code its argument names; the whole hand-off
// runs headless under Debian's DOSBox and under DOSBox-X, with batch files that record the
// ERRORLEVEL they saw, one node or several at once. ZELMOR_HANDOFF_ROUNDS sets how many rounds
// of nodes started together the concurrent case runs (a few by default).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_program.h"
#include "demo_board.h"
#include "dosbox_x.h"
#include "eventually.h"
#include "fake_platform.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void SetWritten(const fs::path& path, time_t when) {
  utimbuf times = {when, when};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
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
// with SIGTERM or waited for.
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
    if (program_.Running()) kill(program_.pid(), SIGTERM);
    return Wait();
  }
  pid_t pid() const { return program_.pid(); }

 private:
  ChildProgram program_;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A stand-in for zelmor: "C:X:Y" ends with exit code C and prints its argument, after the
// seconds SLOW_PASS names; it runs beside a copy of zelmor-event, which starts the zelmor in
// its own folder.
constexpr const char* kStandInPass =
    "#!/bin/sh\n"
    "sleep \"${SLOW_PASS:-0}\"\n"
    "echo \"stand-in pass for $1 (strict: $ZELMOR_STRICT_EXIT)\"\n"
    "echo \"$1\" >> \"$PASSES\"\n"
    "exit \"${1%%:*}\"\n";

struct EventHandOff : ::testing::Test {
  EventHandOff() : root(temp.path()), drive_c(root / "c"), folder(drive_c / "EVENT") {
    demo::BoardOptions options;
    options.txt2msg = ZELMOR_TXT2MSG_STANDIN;
    demo::WriteDemoBoard(drive_c.string(), options);
    fs::create_directories(folder);
    fs::create_directories(root / "stand-in");
    fs::copy_file(ZELMOR_EVENT_BINARY, root / "stand-in" / "zelmor-event");
    WriteFile(root / "stand-in" / "zelmor", kStandInPass);
    fs::permissions(root / "stand-in" / "zelmor", fs::perms::owner_all);
  }

  std::vector<std::string> Env() const {
    const std::string build = fs::path(ZELMOR_BINARY).parent_path().string();
    return {"QUORVAN_DRIVES=C=" + drive_c.string(),
            "QUORVAN=C:\\QUORVAN",
            "PATH=" + build + ":/usr/bin:/bin",
            "HOME=" + root.string(),
            "TERM=dumb",
            "PASSES=" + (root / "passes").string(),
            "SLOW_PASS=" + slow_pass,
            "XDG_CONFIG_HOME=" + (root / "config").string(),
            "SDL_VIDEODRIVER=dummy",
            "SDL_AUDIODRIVER=dummy"};
  }
  // zelmor-event serving the folder; with the stand-in pass when stand_in is set.
  std::vector<std::string> Serve(bool once) const {
    std::vector<std::string> args = {Program(), "--serve", folder.string(), "--log",
                                     (root / "event.log").string()};
    if (once) args.push_back("--once");
    return args;
  }
  std::string Program() const {
    return stand_in ? (root / "stand-in" / "zelmor-event").string() : ZELMOR_EVENT_BINARY;
  }
  int ServeOnce() {
    Child child(Serve(true), Env(), drive_c.string(), (root / "serve.out").string(), 60);
    return child.Wait();
  }
  // The host side, ended by SIGALRM after limit_seconds at the latest.
  std::unique_ptr<Child> StartHost(unsigned limit_seconds = 120) {
    auto host = std::make_unique<Child>(Serve(false), Env(), drive_c.string(),
                                        (root / "serve.out").string(), limit_seconds);
    // The host side stands once it has written its first look's nothing: wait for the watch.
    EXPECT_TRUE(Eventually([&] { return HostWatching(host->pid()); }));
    return host;
  }
  static bool HostWatching(pid_t pid) {
    std::error_code failed;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed)) {
      if (fs::read_symlink(fd.path(), failed).string() == "anon_inode:inotify") return true;
    }
    return false;
  }
  bool PassRan() const {
    return ReadFile(drive_c / "PCB/MAIN/USERS") != ReadFile(drive_c / "PCB/MAIN/USERS.BEFORE");
  }
  std::string Log() const { return ReadFile(root / "event.log"); }
  std::string Passes() const { return ReadFile(root / "passes"); }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void Request(const std::string& token, const std::string& argument, int wait = 900) {
    WriteFile(folder / (token + ".ZRQ"),
              "ZELMOR " + token + " " + std::to_string(wait) + "\r\n" + argument + "\r\n");
  }

  TempDir temp;
  fs::path root, drive_c, folder;
  bool stand_in = false;
  std::string slow_pass = "0";
};

// ---- The host side alone --------------------------------------------------------------------

TEST_F(EventHandOff, AWellFormedRequestRunsThePassAndGetsAWholeReplyOfItsOwnName) {
  Request("K3M9PQ2T", "20:10:50");
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_TRUE(PassRan());
  const std::string reply = ReadFile(folder / "K3M9PQ2T.ZRP");
  EXPECT_EQ(reply.substr(0, 19), "ZELMOR K3M9PQ2T 0\r\n") << reply;
  EXPECT_NE(reply.find("       Pass complete.  Zelmor.BLT lists every user that was moved.\r\n"),
            std::string::npos);
  EXPECT_EQ(reply.back(), '\x1a');
  EXPECT_EQ(fs::status(folder / "K3M9PQ2T.ZRP").permissions() & fs::perms::others_read,
            fs::perms::others_read);
  // Only the reply is left behind: no request, no work file, no temporary file of the host's.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"K3M9PQ2T.ZRP"});
  EXPECT_NE(Log().find("==== exit 0\n"), std::string::npos) << Log();
}

// Names are found without regard to case, as DOS file systems do, and the reply takes the case
// the request's name had (an emulator that writes lower-case names looks for its reply so).
TEST_F(EventHandOff, ARequestNamedInLowerCaseGetsALowerCaseReply) {
  WriteFile(folder / "k3m9pq2t.zrq", "ZELMOR K3M9PQ2T 900\r\n20:10:50\r\n");
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_TRUE(PassRan());
  EXPECT_EQ(ReadFile(folder / "k3m9pq2t.zrp").substr(0, 19), "ZELMOR K3M9PQ2T 0\r\n");
}

// The DOS tail is CP437: its rule file name reaches zelmor as the name DOS gives that file.
TEST_F(EventHandOff, AnArgumentInCp437NamesTheFileDosCallsBySoName) {
  WriteFile(drive_c / "QUORVAN/R\u00c9GLES.TXT", demo::RulesFileBytes());
  Request("0000ABCD", "@R\x90GLES.TXT");
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_TRUE(PassRan());
  EXPECT_EQ(ReadFile(folder / "0000ABCD.ZRP").substr(0, 19), "ZELMOR 0000ABCD 0\r\n");
  EXPECT_NE(Log().find("zelmor @R\u00c9GLES.TXT in "), std::string::npos) << Log();
}

// The outcome comes from the pass itself (run with ZELMOR_STRICT_EXIT=1): the reply's code and
// the log say it, the give-up after the retries being 70, as the retried error.
TEST_F(EventHandOff, TheReplyAndTheLogTellThePasssOutcome) {
  stand_in = true;
  struct Case {
    int pass_code, reported;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {0, 0, nullptr},
      {244, 70, "==== gave up: a file stayed held by another node\n"},
      {240, 240, "==== not configured"},
      {241, 241, "==== the package's text file"},
      {242, 242, "==== DOS Share / Novell not detected"},
      {243, 243, "==== the usage screen was shown"},
      {245, 245, "==== a word in the argument that zelmor refuses"},
      {246, 246, "==== the cap on one pass refused it"},
      {76, 76, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pass_code);
    fs::remove(root / "event.log");
    Request("0000ABCD", std::to_string(c.pass_code) + ":10:50");
    EXPECT_EQ(ServeOnce(), 0);
    const std::string reply = ReadFile(folder / "0000ABCD.ZRP");
    fs::remove(folder / "0000ABCD.ZRP");
    EXPECT_EQ(reply, "ZELMOR 0000ABCD " + std::to_string(c.reported) + "\r\nstand-in pass for " +
                         std::to_string(c.pass_code) + ":10:50 (strict: 1)\r\n\x1a");
    EXPECT_NE(Log().find("==== exit " + std::to_string(c.reported) + "\n"), std::string::npos);
    if (c.logged != nullptr) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    } else {
      EXPECT_EQ(Count(Log(), "===="), 2u) << Log();
    }
  }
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
  const std::string head = "ZELMOR 0000ABCD 900\r\n";
  const std::vector<Case> cases = {
      {"an option", head + "-rf\r\n", true, "begins with \"-\""},
      {"an option after blanks", head + "   --help\r\n", true, "begins with \"-\""},
      {"128 bytes", head + std::string(128, '2') + "\r\n", true, "longer than 127 bytes"},
      {"a control character", head + "20:10:50\x1b[2J\r\n", true, "control character"},
      {"a second argument line", head + "20:10:50\r\n30:10:50\r\n", true, "not one argument line"},
      {"no line end", head + "20:10:50", true, "not one argument line"},
      {"a NUL byte", head + std::string("20:10\0:50\r\n", 11), false, "NUL byte"},
      {"no token line", "20:10:50\r\n", false, "its token line"},
      {"another token than its name's", "ZELMOR 0000ABCE 900\r\n20:10:50\r\n", false,
       "its token line"},
      {"no wait", "ZELMOR 0000ABCD\r\n20:10:50\r\n", false, "its token line"},
      {"a wait of 0", "ZELMOR 0000ABCD 0\r\n20:10:50\r\n", false, "its token line"},
      {"a huge file", head + std::string(100000, '1') + "\r\n", false, "longer than a request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder / "0000ABCD.ZRP");
    WriteFile(folder / "0000ABCD.ZRQ", c.bytes);
    EXPECT_EQ(ServeOnce(), 0);
    EXPECT_FALSE(PassRan());
    EXPECT_FALSE(fs::exists(folder / "0000ABCD.ZRQ"));
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    if (c.replied) {
      const std::string reply = ReadFile(folder / "0000ABCD.ZRP");
      EXPECT_EQ(reply.substr(0, 22), "ZELMOR 0000ABCD 252\r\nz");
      EXPECT_NE(reply.find(c.logged), std::string::npos);
    } else {
      EXPECT_FALSE(fs::exists(folder / "0000ABCD.ZRP"));
    }
  }
}

// An older ZELMOR.COM's request (one name for every node, whose replies could be lost or
// swapped) runs no pass: its reply, under the one name that program reads, says why.
TEST_F(EventHandOff, AnOlderZelmorComsRequestIsRefusedWithAReplyThatSaysWhy) {
  WriteFile(folder / "ZELMOR.REQ", "ZELMOR 0C0D4116\r\n20:10:50\r\n");
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_FALSE(PassRan());
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"ZELMOR.RPY"});
  const std::string reply = ReadFile(folder / "ZELMOR.RPY");
  EXPECT_EQ(reply.substr(0, 21), "ZELMOR 0C0D4116 252\r\n");
  EXPECT_NE(reply.find("older ZELMOR.COM"), std::string::npos) << reply;
}

// The request is never read through a link or from a pipe, and a folder in a request's place
// is moved aside: each is one line in the log, and the other requests are served.
TEST_F(EventHandOff, ARequestThatIsNoPlainFileIsSkippedAndTheOthersServed) {
  const fs::path secret = root / "secret";
  WriteFile(secret, "ZELMOR 0000LLLL 900\r\n20:10:50\r\n");
  fs::create_symlink(secret, folder / "0000AAAA.ZRQ");
  ASSERT_EQ(mkfifo((folder / "0000BBBB.ZRQ").c_str(), 0666), 0);
  fs::create_directory(folder / "0000CCCC.ZRQ");
  fs::create_directory(folder / "ZELMOR.REQ");
  Request("0000DDDD", "20:10:50");
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_TRUE(PassRan());
  EXPECT_EQ(ReadFile(folder / "0000DDDD.ZRP").substr(0, 19), "ZELMOR 0000DDDD 0\r\n");
  EXPECT_TRUE(fs::exists(secret));
  const std::string log = Log();
  EXPECT_NE(log.find("0000AAAA.ZRQ: it is a link"), std::string::npos) << log;
  EXPECT_NE(log.find("0000BBBB.ZRQ: it is not a plain file"), std::string::npos) << log;
  EXPECT_NE(log.find("0000CCCC.ZRQ: it is a folder; moved aside"), std::string::npos) << log;
  EXPECT_NE(log.find("ZELMOR.REQ: it is a folder; moved aside"), std::string::npos) << log;
  // Nothing is left that a host side or a path unit would look at again.
  for (const std::string& name : FolderNames()) {
    EXPECT_TRUE(name == "0000DDDD.ZRP" || name.starts_with(".zelmor-event.refused.")) << name;
  }
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_EQ(Count(Log(), "it is a folder"), 2u);
}

// The argument reaches zelmor as one argument, never through a shell.
TEST_F(EventHandOff, ShellTextInTheArgumentIsOnlyText) {
  for (const char* argument :
       {"20:10:50;touch PWNED", "20:10:50$(touch PWNED)", "20:10:50`touch PWNED`",
        "20:10:50 > PWNED", "20:10:50 | touch PWNED"}) {
    SCOPED_TRACE(argument);
    Request("0000ABCD", argument);
    EXPECT_EQ(ServeOnce(), 0);
    EXPECT_TRUE(fs::exists(folder / "0000ABCD.ZRP"));
    fs::remove(folder / "0000ABCD.ZRP");
    EXPECT_NE(Log().find(std::string("zelmor ") + argument + " in "), std::string::npos);
    EXPECT_FALSE(fs::exists(drive_c / "PWNED"));
    EXPECT_FALSE(fs::exists(folder / "PWNED"));
  }
}

// The watching host side serves each request as it arrives, whether it is renamed into place
// (as ZELMOR.COM does) or written in place; SIGTERM ends it.
TEST_F(EventHandOff, TheWatchingHostServesEachRequestAsItArrives) {
  std::unique_ptr<Child> host = StartHost();
  WriteFile(folder / "00000001.ZRT", "ZELMOR 00000001 900\r\n20:10:50\r\n");
  fs::rename(folder / "00000001.ZRT", folder / "00000001.ZRQ");
  EXPECT_TRUE(Eventually(
      [&] { return ReadFile(folder / "00000001.ZRP").starts_with("ZELMOR 00000001 0\r\n"); }));
  Request("00000002", "-x");
  EXPECT_TRUE(Eventually(
      [&] { return ReadFile(folder / "00000002.ZRP").starts_with("ZELMOR 00000002 252\r\n"); }));
  EXPECT_EQ(host->Stop(), 143);
  EXPECT_TRUE(PassRan());
}

// SIGTERM while a pass runs: the pass ends, its node gets its reply, then the host side ends.
TEST_F(EventHandOff, AStopDuringAPassWritesItsReplyFirst) {
  stand_in = true;
  slow_pass = "1";
  std::unique_ptr<Child> host = StartHost();
  Request("0000ABCD", "7:1:1");
  ASSERT_TRUE(Eventually([&] { return fs::exists(folder / "0000ABCD.ZRW"); }));
  kill(host->pid(), SIGTERM);
  EXPECT_EQ(host->Wait(), 143);
  EXPECT_EQ(ReadFile(folder / "0000ABCD.ZRP").substr(0, 19), "ZELMOR 0000ABCD 7\r\n");
  EXPECT_FALSE(fs::exists(folder / "0000ABCD.ZRW"));
}

// Two host sides on one folder: each request is served once, and the side that finds a request
// being served by the other leaves it alone without a word.
TEST_F(EventHandOff, TwoHostSidesServeEachRequestOnce) {
  stand_in = true;
  slow_pass = "1";
  std::unique_ptr<Child> host = StartHost();
  Request("0000ABCD", "7:1:1");
  ASSERT_TRUE(Eventually([&] { return fs::exists(folder / "0000ABCD.ZRW"); }));
  EXPECT_EQ(ServeOnce(), 0);  // finds the other side's work file, held
  EXPECT_TRUE(Eventually([&] { return fs::exists(folder / "0000ABCD.ZRP"); }));
  EXPECT_EQ(host->Stop(), 143);
  EXPECT_EQ(Passes(), "7:1:1\n");
  EXPECT_EQ(Count(Log(), "==== "), 2u) << Log();  // the one pass's entry, no other line
}

// A restarted host side: a request written while none ran is served as long as its node still
// waits for it; one whose node has stopped waiting runs no pass; and one that a host side had
// taken when it was killed gets a reply that says so.
TEST_F(EventHandOff, ARestartedHostAnswersEveryRequestWhoseNodeStillWaits) {
  stand_in = true;
  const time_t now = time(nullptr);
  Request("0000AAAA", "3:1:1", 900);
  SetWritten(folder / "0000AAAA.ZRQ", now - 600);  // within its 900 s
  Request("0000BBBB", "4:1:1", 60);
  SetWritten(folder / "0000BBBB.ZRQ", now - 600);  // its node gave up 540 s ago
  WriteFile(folder / "0000CCCC.ZRW", "ZELMOR 0000CCCC 900\r\n5:1:1\r\n");
  std::unique_ptr<Child> host = StartHost();
  EXPECT_TRUE(Eventually([&] { return fs::exists(folder / "0000CCCC.ZRP"); }));
  EXPECT_TRUE(Eventually([&] { return fs::exists(folder / "0000AAAA.ZRP"); }));
  EXPECT_EQ(host->Stop(), 143);
  EXPECT_EQ(Passes(), "3:1:1\n");
  EXPECT_EQ(ReadFile(folder / "0000AAAA.ZRP").substr(0, 19), "ZELMOR 0000AAAA 3\r\n");
  const std::string orphan = ReadFile(folder / "0000CCCC.ZRP");
  EXPECT_EQ(orphan.substr(0, 21), "ZELMOR 0000CCCC 252\r\n");
  EXPECT_NE(orphan.find("the host side stopped while it served this request"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "0000BBBB.ZRQ"));
  EXPECT_FALSE(fs::exists(folder / "0000BBBB.ZRP"));
  EXPECT_NE(Log().find("ignored the request " + (folder / "0000BBBB.ZRQ").string()),
            std::string::npos)
      << Log();
}

// A reply is never put over one that its node has not read yet; one that nobody can still be
// waiting for is removed.
TEST_F(EventHandOff, AnUnreadReplyIsNeverReplacedAndAnAbandonedOneRemoved) {
  stand_in = true;
  WriteFile(folder / "0000ABCD.ZRP", "ZELMOR 0000ABCD 9\r\nunread\r\n\x1a");
  // An abandoned reply with the claim its node kept for it, a claim and a request left half
  // written by nodes that stopped, and a claim of a node that waits now.
  const time_t long_ago = time(nullptr) - 70000;
  WriteFile(folder / "0000OLD0.ZRP", "ZELMOR 0000OLD0 0\r\n\x1a");
  SetWritten(folder / "0000OLD0.ZRP", long_ago);
  fs::create_directory(folder / "0000OLD0.ZRD");
  fs::create_directory(folder / "0000OLD1.ZRD");
  SetWritten(folder / "0000OLD1.ZRD", long_ago);
  WriteFile(folder / "0000OLD2.ZRT", "ZELMOR 0000OLD2 9");
  SetWritten(folder / "0000OLD2.ZRT", long_ago);
  fs::create_directory(folder / "0000NEW0.ZRD");
  Request("0000ABCD", "3:1:1");
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_EQ(ReadFile(folder / "0000ABCD.ZRP"), "ZELMOR 0000ABCD 9\r\nunread\r\n\x1a");
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"0000ABCD.ZRP", "0000NEW0.ZRD"}));
  EXPECT_NE(Log().find("an unread reply of that name is there"), std::string::npos) << Log();
}

// A flood of requests is served at most 20 a second, every one of them, and a real request
// among them gets its pass.
TEST_F(EventHandOff, AFloodIsTakenAtMostTwentyASecond) {
  stand_in = true;
  for (int i = 0; i < 45; ++i) {
    char token[9];
    snprintf(token, sizeof token, "F%07d", i);
    Request(token, "-flood");
  }
  Request("0000ABCD", "3:1:1");
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_EQ(Passes(), "3:1:1\n");
  std::map<std::string, int> per_second;
  const std::regex refused(R"(==== (\S+ \S+) refused the request)");
  const std::string log = Log();
  for (auto i = std::sregex_iterator(log.begin(), log.end(), refused); i != std::sregex_iterator();
       ++i) {
    ++per_second[(*i)[1].str()];
  }
  int total = 0;
  for (const auto& [second, n] : per_second) {
    EXPECT_LE(n, 20) << second;
    total += n;
  }
  EXPECT_EQ(total, 45);
}

// The files a single pass writes in the board (the log, by default in the current directory,
// and the --done file) are never used through a link that an account which can write the board
// put in their place: the pass runs as root from cron.
TEST_F(EventHandOff, TheFilesInTheBoardAreNeverUsedThroughALink) {
  const fs::path log_target = root / "log-target", done_target = root / "done-target";
  WriteFile(log_target, "root's own\n");
  WriteFile(done_target, "root's own\n");
  fs::create_symlink(log_target, drive_c / "zelmor-event.log");
  fs::create_symlink(done_target, drive_c / "ZELMOR.END");
  Child child({ZELMOR_EVENT_BINARY, "--done", "ZELMOR.END", "20:10:50"}, Env(), drive_c.string(),
              (root / "pass.out").string(), 60);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(PassRan());
  EXPECT_EQ(ReadFile(log_target), "root's own\n");
  EXPECT_EQ(ReadFile(done_target), "root's own\n");
  // The link is replaced by the done file itself, which the DOS side waits for.
  EXPECT_FALSE(fs::is_symlink(drive_c / "ZELMOR.END"));
  EXPECT_EQ(ReadFile(drive_c / "ZELMOR.END"), "exit 0\r\n");
  EXPECT_NE(ReadFile(root / "pass.out").find("cannot write the log zelmor-event.log"),
            std::string::npos);

  // A pipe in the log's place that nobody reads does not hold the pass up.
  fs::remove(drive_c / "zelmor-event.log");
  ASSERT_EQ(mkfifo((drive_c / "zelmor-event.log").c_str(), 0666), 0);
  Child piped({ZELMOR_EVENT_BINARY, "20:10:50"}, Env(), drive_c.string(),
              (root / "pass.out").string(), 60);
  EXPECT_EQ(piped.Wait(), 0);
  EXPECT_NE(ReadFile(root / "pass.out").find("cannot write the log"), std::string::npos);
}

// The hand-off folder (and a --done file's folder) reached through a link that another account
// made is not used: the board's accounts can put one in its place, and the host side may run as
// root. A link of the host side's own account (the sysop's set-up) is followed.
TEST_F(EventHandOff, AFolderReachedThroughAnotherAccountsLinkIsNotUsed) {
  stand_in = true;
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  WriteFile(elsewhere / "0000ABCD.ZRQ", "ZELMOR 0000ABCD 900\r\n3:1:1\r\n");
  fs::remove(folder);
  fs::create_directory_symlink(elsewhere, folder);
  const uid_t other = geteuid() == 0 ? 65534 : 0;
  ASSERT_EQ(lchown(folder.c_str(), other, static_cast<gid_t>(-1)) == 0, geteuid() == 0)
      << "only root can give a link away";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another account";
  EXPECT_EQ(ServeOnce(), 1);
  EXPECT_NE(ReadFile(root / "serve.out").find("a link that another account may have put there"),
            std::string::npos)
      << ReadFile(root / "serve.out");
  EXPECT_TRUE(fs::exists(elsewhere / "0000ABCD.ZRQ"));
  Child done({Program(), "--done", "EVENT/ZELMOR.END", "3:1:1"}, Env(), drive_c.string(),
             (root / "pass.out").string(), 60);
  EXPECT_EQ(done.Wait(), 3);
  EXPECT_FALSE(fs::exists(elsewhere / "ZELMOR.END"));
  // The same link, the host side's own: followed.
  ASSERT_EQ(lchown(folder.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(ServeOnce(), 0);
  EXPECT_EQ(ReadFile(elsewhere / "0000ABCD.ZRP").substr(0, 19), "ZELMOR 0000ABCD 3\r\n");
}

// A single pass with --when: none without the request file, one (which removes it) with it.
TEST_F(EventHandOff, APassWhenARequestFileIsThere) {
  stand_in = true;
  const std::vector<std::string> args = {Program(), "--when", "REQ", "--done", "END", "9:1:1"};
  Child none(args, Env(), drive_c.string(), (root / "pass.out").string(), 60);
  EXPECT_EQ(none.Wait(), 0);
  EXPECT_FALSE(fs::exists(drive_c / "END"));
  WriteFile(drive_c / "REQ", "request\r\n");
  Child one(args, Env(), drive_c.string(), (root / "pass.out").string(), 60);
  EXPECT_EQ(one.Wait(), 9);
  EXPECT_EQ(ReadFile(drive_c / "END"), "exit 9\r\n");
  EXPECT_FALSE(fs::exists(drive_c / "REQ"));
  EXPECT_EQ(Passes(), "9:1:1\n");
}

TEST_F(EventHandOff, UsageErrors) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--serve", folder.string(), "20:10:50"},
        {"--serve", folder.string(), "--when", "X"},
        {"--once", "20:10:50"},
        {"--once"},
        {"--log"},
        {"--bogus", "20:10:50"}}) {
    args.insert(args.begin(), ZELMOR_EVENT_BINARY);
    Child child(args, Env(), drive_c.string(), (root / "serve.out").string(), 60);
    EXPECT_EQ(child.Wait(), 2);
    EXPECT_NE(ReadFile(root / "serve.out").find("zelmor-event"), std::string::npos);
  }
  Child missing({ZELMOR_EVENT_BINARY, "--serve", (folder / "NONE").string(), "--once"}, Env(),
                drive_c.string(), (root / "serve.out").string(), 60);
  EXPECT_EQ(missing.Wait(), 1);
  EXPECT_NE(ReadFile(root / "serve.out").find("is missing"), std::string::npos);
}

// ---- The whole hand-off in DOS emulators ----------------------------------------------------

// The emulators the hand-off runs in: Debian's DOSBox, and DOSBox-X with the settings that
// share a board's files safely (file access tries=3) and with its default (0).
enum class Emulator { kDosbox, kDosboxXTries3, kDosboxXTries0 };

std::string NameOf(Emulator emulator) {
  switch (emulator) {
    case Emulator::kDosbox:
      return "DOSBox";
    case Emulator::kDosboxXTries3:
      return "DOSBoxXTries3";
    case Emulator::kDosboxXTries0:
      return "DOSBoxXTries0";
  }
  return "";
}

// What the batch file saw.
struct DosRun {
  int errorlevel = -1;
  std::string output;  // ZELMOR's standard output, CP437
};

struct DosHandOff : EventHandOff, ::testing::WithParamInterface<Emulator> {
  void SetUp() override {
    ASSERT_STRNE(ZELMOR_COM, "") << "NASM is missing: run tools/setup.sh";
    if (GetParam() == Emulator::kDosbox) {
      ASSERT_EQ(system("command -v dosbox > /dev/null"), 0)
          << "DOSBox is missing: run tools/setup.sh";
      emulator = "dosbox";
    } else {
      const std::optional<std::string> found = FindDosboxX();
      if (!found) {
        GTEST_SKIP() << "DOSBox-X not found (DOSBOX_X, ../shared/tools/dosbox-x, PATH): skipping "
                        "the hand-off under DOSBox-X";
      }
      emulator = *found;
    }
    fs::copy_file(ZELMOR_COM, drive_c / "ZELMOR.COM");
    fs::copy_file(ZELMOR_KEY_COM, drive_c / "KEY.COM");
    fs::create_directories(root / "config");
  }

  // The emulator's command line for a node running the batch lines, then the ERRORLEVEL ladder
  // that writes what they saw. Node 0 has a folder of its own (C:\NODE0, its files LEVEL.TXT
  // and OUT.TXT); nodes 1 and up share one folder, environment and batch file (C:\NODES, the
  // node's number the batch's %1, its files LEVELn.TXT and OUTn.TXT), as identical sessions.
  std::vector<std::string> Emulate(const std::vector<std::string>& lines, int node = 0) {
    const std::string name = node == 0 ? "NODE0" : "NODES";
    const std::string suffix = node == 0 ? "" : std::to_string(node);
    const fs::path node_folder = drive_c / name;
    fs::create_directories(node_folder);
    // ZELMOR.COM and KEY.COM are in the root folder of drive C.
    std::string batch = "@ECHO OFF\r\nSET PATH=C:\\;Z:\\\r\n";
    for (const std::string& line : lines) batch += line + "\r\n";
    for (int level = 0; level <= 255; ++level) {
      batch +=
          "IF ERRORLEVEL " + std::to_string(level) + " SET LEVEL=" + std::to_string(level) + "\r\n";
    }
    batch += std::string("ECHO %LEVEL%> LEVEL") + (node == 0 ? "" : "%1") + ".TXT\r\n";
    WriteFile(node_folder / "TEST.BAT", batch);
    // A file that DOSBox-X creates with "file access tries" above 0 takes no small writes on
    // ext4: the batch's output files are there beforehand, as a sysop's would be.
    WriteFile(node_folder / ("LEVEL" + suffix + ".TXT"), "");
    WriteFile(node_folder / ("OUT" + suffix + ".TXT"), "");
    const fs::path config = root / ("node" + std::to_string(node) + ".conf");
    std::string settings;
    if (GetParam() == Emulator::kDosbox) {
      settings =
          "[dosbox]\nmemsize=4\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n"
          "[speaker]\npcspeaker=false\n";
    } else {
      settings = std::string(
                     "[dosbox]\nquit warning=false\nmemsize=4\n[cpu]\ncycles=max\n"
                     "[dos]\nshare=true\nfile access tries=") +
                 (GetParam() == Emulator::kDosboxXTries3 ? "3" : "0") +
                 "\n[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n";
    }
    WriteFile(config, settings + "[autoexec]\nmount c \"" + drive_c.string() + "\"\nc:\ncd \\" +
                          name + "\ncall TEST.BAT " + suffix + "\nexit\n");
    if (GetParam() == Emulator::kDosbox) return {emulator, "-conf", config.string()};
    return {emulator,  "-nopromptfolder", "-fastlaunch",  "-nogui",
            "-nomenu", "-conf",           config.string()};
  }
  std::unique_ptr<Child> StartBatch(const std::vector<std::string>& lines, int node = 0) {
    return std::make_unique<Child>(Emulate(lines, node), Env(), root.string(),
                                   (root / ("dosbox" + std::to_string(node) + ".out")).string(),
                                   120);
  }
  DosRun Collect(Child& dosbox, int node = 0) {
    EXPECT_EQ(dosbox.Wait(), 0) << ReadFile(root / ("dosbox" + std::to_string(node) + ".out"));
    const fs::path node_folder = drive_c / (node == 0 ? "NODE0" : "NODES");
    const std::string suffix = node == 0 ? "" : std::to_string(node);
    DosRun run;
    const std::string level = ReadFile(node_folder / ("LEVEL" + suffix + ".TXT"));
    if (!level.empty()) run.errorlevel = std::stoi(level);
    run.output = ReadFile(node_folder / ("OUT" + suffix + ".TXT"));
    return run;
  }
  DosRun RunBatch(const std::vector<std::string>& lines) { return Collect(*StartBatch(lines)); }

  std::string emulator;
};

std::string EmulatorName(const ::testing::TestParamInfo<Emulator>& info) {
  return NameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(Emulators, DosHandOff,
                         ::testing::Values(Emulator::kDosbox, Emulator::kDosboxXTries3,
                                           Emulator::kDosboxXTries0),
                         EmulatorName);

TEST_P(DosHandOff, APassEndsWithItsExitCodeAsTheErrorlevel) {
  Child host(
      {ZELMOR_EVENT_BINARY, "--serve", drive_c.string(), "--log", (root / "event.log").string()},
      Env(), drive_c.string(), (root / "serve.out").string(), 60);
  DosRun run = RunBatch({"ZELMOR 20:10:50 > OUT.TXT"});  // the default folder, C:\ .
  EXPECT_EQ(run.errorlevel, 0);
  EXPECT_NE(run.output.find("\r\n       Pass complete.  Zelmor.BLT lists every user that was "
                            "moved.\r\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(PassRan());
  // The request, its work file and its reply are gone: read and deleted by their own node.
  for (const auto& entry : fs::directory_iterator(drive_c)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.ends_with(".ZRP") || name.ends_with(".ZRQ") || name.ends_with(".ZRW") ||
                 name.ends_with(".ZRT"))
        << name;
  }
  EXPECT_NE(Log().find("zelmor 20:10:50 in " + drive_c.string()), std::string::npos);
}

// Every outcome reaches the batch as its ERRORLEVEL, with the reply's text on standard output.
TEST_P(DosHandOff, EachOutcomeIsItsErrorlevel) {
  stand_in = true;
  std::unique_ptr<Child> host = StartHost();
  struct Case {
    const char* argument;
    int errorlevel;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"5:10:50", 5, "stand-in pass for 5:10:50 (strict: 1)\r\n"},
      {"244:10:50", 70, "stand-in pass for 244:10:50 (strict: 1)\r\n"},
      {"240:1:1", 240, "stand-in pass for 240:1:1 (strict: 1)\r\n"},
      {"-rf", 252,
       "zelmor-event: the host refused the request: its argument begins with \"-\".\r\n"},
  };
  std::vector<std::string> lines = {"SET ZELMORDIR=C:\\EVENT\\"};
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i);
    lines.push_back("ZELMOR " + std::string(cases[i].argument) + " > OUT" + n + ".TXT");
    lines.push_back("IF ERRORLEVEL " + std::to_string(cases[i].errorlevel) + " IF NOT ERRORLEVEL " +
                    std::to_string(cases[i].errorlevel + 1) + " ECHO ok > OK" + n + ".TXT");
  }
  fs::create_directories(drive_c / "NODE0");
  for (size_t i = 0; i < cases.size(); ++i) {
    WriteFile(drive_c / "NODE0" / ("OUT" + std::to_string(i) + ".TXT"), "");
    WriteFile(drive_c / "NODE0" / ("OK" + std::to_string(i) + ".TXT"), "");
  }
  RunBatch(lines);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].argument);
    const std::string n = std::to_string(i);
    EXPECT_EQ(ReadFile(drive_c / "NODE0" / ("OK" + n + ".TXT")), "ok\r\n");
    EXPECT_EQ(ReadFile(drive_c / "NODE0" / ("OUT" + n + ".TXT")), cases[i].said);
  }
  EXPECT_EQ(Passes(), "5:10:50\n244:10:50\n240:1:1\n");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{});
}

// Without a host: the wait ends by the time-out or by a key, and the request is withdrawn.
TEST_P(DosHandOff, AWaitWithoutAReplyEndsByTimeOutOrByAKey) {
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

// While a node waits, a reply of another token in the folder is not its own: it is neither read
// nor deleted, and the time-out's message ends with its number.
TEST_P(DosHandOff, RepliesOfOtherNodesAreLeftAlone) {
  const std::string other = "ZELMOR 0000ABCD 0\r\nANOTHER NODE'S SCREEN\r\n\x1a";
  WriteFile(folder / "0000ABCD.ZRP", other);
  WriteFile(folder / "ZELMOR.RPY", "ZELMOR 0000ABCD 0\r\nAN OLDER NODE'S SCREEN\r\n\x1a");
  DosRun run = RunBatch({"SET ZELMORDIR=C:\\EVENT", "SET ZELMORTO=2", "ZELMOR 20:10:50 > OUT.TXT"});
  EXPECT_EQ(run.errorlevel, 253);
  EXPECT_EQ(run.output,
            "ZELMOR: the host did not reply within 2 s.\r\n"
            "The request was withdrawn; the host runs no pass for it.\r\n");
  EXPECT_EQ(ReadFile(folder / "0000ABCD.ZRP"), other);
  EXPECT_TRUE(fs::exists(folder / "ZELMOR.RPY"));
}

// A host side started after the node placed its request (a restart, a late service) answers it.
TEST_P(DosHandOff, AHostStartedWhileTheNodeWaitsAnswersIt) {
  stand_in = true;
  std::unique_ptr<Child> dosbox =
      StartBatch({"SET ZELMORDIR=C:\\EVENT", "SET ZELMORTO=60", "ZELMOR 9:1:1 > OUT.TXT"});
  ASSERT_TRUE(Eventually([&] {
    for (const std::string& name : FolderNames()) {
      if (name.ends_with(".ZRQ")) return true;
    }
    return false;
  }));
  EXPECT_EQ(ServeOnce(), 0);
  DosRun run = Collect(*dosbox);
  EXPECT_EQ(run.errorlevel, 9);
  EXPECT_EQ(run.output, "stand-in pass for 9:1:1 (strict: 1)\r\n");
}

// Nodes started at the same instant, with the same settings, against one host side: each gets
// its own pass's reply, none is lost and none swapped.
TEST_P(DosHandOff, NodesStartedTogetherEachGetTheirOwnReply) {
  stand_in = true;
  const char* rounds_setting = std::getenv("ZELMOR_HANDOFF_ROUNDS");
  const int rounds = rounds_setting != nullptr ? std::atoi(rounds_setting) : 3;
  std::unique_ptr<Child> host = StartHost(120 + 60 * static_cast<unsigned>(rounds));
  int lost = 0, swapped = 0, served = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const int nodes : {2, 4}) {
      std::vector<std::unique_ptr<Child>> running;
      for (int node = 1; node <= nodes; ++node) {
        // The same folder and settings on every node; only the argument differs.
        running.push_back(StartBatch(
            {"SET ZELMORDIR=C:\\EVENT", "SET ZELMORTO=30", "ZELMOR 1%1:1:1 > OUT%1.TXT"}, node));
      }
      for (int node = 1; node <= nodes; ++node) {
        const DosRun run = Collect(*running[node - 1], node);
        const std::string own = "stand-in pass for " + std::to_string(10 + node) + ":1:1";
        if (run.errorlevel == 10 + node && run.output.find(own) != std::string::npos) {
          ++served;
        } else if (run.output.find("stand-in pass for") != std::string::npos) {
          ++swapped;
          ADD_FAILURE() << "round " << round << " node " << node << " of " << nodes
                        << " took another reply: " << run.errorlevel << " " << run.output;
        } else {
          ++lost;
          ADD_FAILURE() << "round " << round << " node " << node << " of " << nodes
                        << " got no reply: " << run.errorlevel << " " << run.output;
        }
      }
    }
  }
  std::cout << NameOf(GetParam()) << ": " << rounds << " rounds of 2 and 4 nodes: " << served
            << " served, " << lost << " lost, " << swapped << " swapped\n";
  EXPECT_EQ(host->Stop(), 143);
  EXPECT_EQ(lost + swapped, 0);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zelmor::testing

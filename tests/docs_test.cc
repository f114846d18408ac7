// The sysop documentation's commands, run as written. Every fenced block whose info string is
// `console` in README.md, docs/*.md and the man pages' docs/man/*.md is a transcript: a line
// that begins with "$ " is a command (a trailing "\" continues it on the next line), every other
// line is output that the command before it must print. All commands of one file run in order
// in one bash session, in a fresh home directory that holds a demo board at ~/bbs (drive C is
// ~/bbs/c), with the build's zelmor, zelmor-preview, zelmor-journal, zelmor-demo-board, Txt2Msg and
// zelmor-event first on PATH, then the scripts of docs/examples, and standard input from /dev/null,
// so nothing waits for a terminal.
//
// Output rules: a command that shows no lines is only required to succeed; one that shows lines
// must print exactly those lines, from its first line to its last, trailing blanks (and the CR of
// a CR LF) ignored, where a line "..." stands for any number of lines. The temporary home is
// shown as /home/sysop (and, upper-cased, as /HOME/SYSOP), so the transcripts read as a
// sysop's own session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "child_program.h"
#include "text/ascii.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShownHome = "/home/sysop";
constexpr std::string_view kShownHomeUpper = "/HOME/SYSOP";
// A file's whole session may take this long; then it is ended and the test fails.
constexpr int kSessionSeconds = 120;

// One command of a transcript and the output it must show.
struct Command {
  int line = 0;                       // line number in the document of the "$ " line
  std::string text;                   // the command as bash reads it (continuation lines included)
  std::vector<std::string> expected;  // expected output lines; "..." skips any number
};

std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  return std::string(text.substr(0, end));
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool IsFence(std::string_view line) { return line.substr(0, 3) == "```"; }

// The commands of every `console` block of a Markdown text, in order.
std::vector<Command> ParseTranscripts(std::string_view markdown) {
  std::vector<Command> commands;
  std::vector<std::string> lines = SplitLines(markdown);
  bool in_console = false;
  bool in_other = false;
  bool continuing = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = TrimRight(lines[i]);
    const int number = static_cast<int>(i) + 1;
    if (!in_console && !in_other) {
      if (IsFence(line)) {
        std::string info = line.substr(3);
        info.erase(0, info.find_first_not_of(' '));
        if (info == "console") {
          in_console = true;
        } else {
          in_other = true;
        }
      }
      continue;
    }
    if (IsFence(line)) {
      in_console = in_other = continuing = false;
      continue;
    }
    if (in_other) continue;
    if (continuing) {
      commands.back().text += "\n" + lines[i];
      continuing = !line.empty() && line.back() == '\\';
      continue;
    }
    if (line.rfind("$ ", 0) == 0 || line == "$") {
      Command command;
      command.line = number;
      command.text = line.size() > 2 ? line.substr(2) : "";
      continuing = !line.empty() && line.back() == '\\';
      commands.push_back(std::move(command));
      continue;
    }
    if (!commands.empty()) commands.back().expected.push_back(line);
  }
  return commands;
}

// True when the output lines match the expected lines from first to last, "..." matching any
// number of lines (none included).
bool MatchLines(const std::vector<std::string>& expected, size_t e,
                const std::vector<std::string>& actual, size_t a) {
  if (e == expected.size()) return a == actual.size();
  if (expected[e] == "...") {
    for (size_t skip = a; skip <= actual.size(); ++skip) {
      if (MatchLines(expected, e + 1, actual, skip)) return true;
    }
    return false;
  }
  if (a == actual.size() || TrimRight(actual[a]) != expected[e]) return false;
  return MatchLines(expected, e + 1, actual, a + 1);
}

bool OutputMatches(const std::vector<std::string>& expected, std::string_view output) {
  return MatchLines(expected, 0, SplitLines(output), 0);
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// What one command printed and how it ended.
struct Result {
  bool ran = false;
  int status = -1;
  std::string output;
};

// Each command is followed by a marker line with its index and status; the status is then
// restored, so a command that follows sees $? as the transcript shows it.
constexpr std::string_view kMarker =
    "\x1e"
    "zelmor-docs-test-end ";

std::string SessionScript(const std::vector<Command>& commands) {
  std::string script;
  for (size_t i = 0; i < commands.size(); ++i) {
    script += commands[i].text + "\n";
    script += "__status=$?; printf '\\036zelmor-docs-test-end " + std::to_string(i) +
              " %d\\n' \"$__status\"; (exit \"$__status\")\n";
  }
  return script;
}

std::vector<Result> SplitResults(std::string_view output, size_t count) {
  std::vector<Result> results(count);
  size_t from = 0;
  for (;;) {
    size_t at = output.find(kMarker, from);
    if (at == std::string_view::npos) break;
    size_t end = output.find('\n', at);
    if (end == std::string_view::npos) end = output.size();
    std::istringstream fields(std::string(output.substr(at + kMarker.size(), end - at)));
    size_t index = 0;
    int status = -1;
    fields >> index >> status;
    if (index < count) {
      results[index].ran = true;
      results[index].status = status;
      results[index].output = std::string(output.substr(from, at - from));
    }
    from = end + 1;
    if (from >= output.size()) break;
  }
  return results;
}

// Runs argv with the environment, standard input from /dev/null and standard error joined to
// standard output; the process group is ended when it outlives the deadline.
bool RunCollecting(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::string* output, int* status) {
  ChildOptions options;
  options.argv = argv;
  options.env = env;
  options.in = ChildStream::Null();
  options.out = ChildStream::Pipe();
  options.err = ChildStream::Output();
  options.own_process_group = true;
  ChildProgram child(options);
  if (!child.started()) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSessionSeconds);
  bool timed_out = false;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    struct pollfd p = {child.output(), POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = read(child.output(), buffer, sizeof buffer);
    if (n > 0) {
      output->append(buffer, static_cast<size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  if (timed_out) child.Kill();
  const std::optional<int> wait_status = child.Wait();
  if (timed_out) {
    *output += "\n(the session was ended after " + std::to_string(kSessionSeconds) + " seconds)\n";
    return false;
  }
  *status = ShellStatusOf(wait_status);
  return true;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Indented(std::string_view text) {
  std::string out;
  for (const std::string& line : SplitLines(text)) out += "    | " + line + "\n";
  return out.empty() ? "    (no output)\n" : out;
}

// The documents whose transcripts are run, relative to the checkout.
std::vector<std::string> DocumentNames() {
  std::vector<std::string> names = {"README.md"};
  std::vector<std::string> docs;
  // The man pages are made from docs/man, so their examples are run too.
  for (const char* folder : {"docs", "docs/man"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(ZELMOR_SOURCE_DIR) / folder, error)) {
      if (entry.is_regular_file() && entry.path().extension() == ".md")
        docs.push_back(std::string(folder) + "/" + entry.path().filename().string());
    }
  }
  std::sort(docs.begin(), docs.end());
  names.insert(names.end(), docs.begin(), docs.end());
  return names;
}

// A fresh home with the demo board and a folder of the build's programs.
class DocsSession {
 public:
  DocsSession() {
    std::string pattern = (fs::temp_directory_path() / "zelmor-docs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    home_ = root_ / "home";
    bin_ = root_ / "bin";
    fs::create_directories(home_);
    fs::create_directories(bin_);
    const fs::path build = fs::path(ZELMOR_BINARY).parent_path();
    for (const char* name : {"zelmor", "zelmor-preview", "zelmor-journal", "zelmor-setup",
                             "zelmor-demo-board", "Txt2Msg", "zelmor-event"}) {
      if (fs::exists(build / name)) fs::create_symlink(build / name, bin_ / name);
    }
    ready_ = true;
  }
  ~DocsSession() {
    std::error_code error;
    if (!root_.empty()) fs::remove_all(root_, error);
  }

  bool ready() const { return ready_; }
  const fs::path& home() const { return home_; }

  std::vector<std::string> Environment() const {
    const std::string examples = (fs::path(ZELMOR_SOURCE_DIR) / "docs" / "examples").string();
    return {"HOME=" + home_.string(),
            "PATH=" + bin_.string() + ":" + examples + ":/usr/local/bin:/usr/bin:/bin",
            "LANG=C.UTF-8", "SHELL=/bin/bash"};
  }

  // Runs the script in one bash session that starts in the home directory; the output with
  // the home shown as the docs show it.
  bool Run(const std::string& script, std::string* output, int* status) {
    const fs::path file = root_ / "session.sh";
    std::ofstream(file, std::ios::binary) << "cd \"$HOME\" || exit 126\n" << script;
    std::string raw;
    bool ended = RunCollecting({"/bin/bash", "--noprofile", "--norc", file.string()}, Environment(),
                               &raw, status);
    raw = ReplaceAll(raw, home_.string(), kShownHome);
    *output = ReplaceAll(raw, UpperAscii(home_.string()), kShownHomeUpper);
    return ended;
  }

 private:
  fs::path root_, home_, bin_;
  bool ready_ = false;
};

// Runs the transcripts of one document in a session of its own.
void RunDocument(const std::string& document) {
  const std::string markdown = ReadFile(fs::path(ZELMOR_SOURCE_DIR) / document);
  const std::vector<Command> commands = ParseTranscripts(markdown);
  if (commands.empty()) return;
#ifndef ZELMOR_PREVIEW_BINARY
  if (markdown.find("zelmor-preview") != std::string::npos) {
    std::printf("%s not run: zelmor-preview is not built here\n", document.c_str());
    return;
  }
#endif

  DocsSession session;
  ASSERT_TRUE(session.ready());
  std::string board_output;
  int board_status = -1;
  ASSERT_TRUE(session.Run("zelmor-demo-board \"$HOME/bbs\"\n", &board_output, &board_status));
  ASSERT_EQ(board_status, 0) << "zelmor-demo-board ~/bbs failed:\n" << Indented(board_output);

  std::string output;
  int status = -1;
  const bool ended = session.Run(SessionScript(commands), &output, &status);
  const std::vector<Result> results = SplitResults(output, commands.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    const Command& command = commands[i];
    const Result& result = results[i];
    const std::string where = document + ":" + std::to_string(command.line);
    if (!result.ran) {
      ADD_FAILURE() << where << ": the session ended before this command finished: $ "
                    << command.text << "\nsession output:\n"
                    << Indented(output);
      break;
    }
    EXPECT_EQ(result.status, 0) << where << ": $ " << command.text << "\nexited with "
                                << result.status << "; its output:\n"
                                << Indented(result.output);
    if (!command.expected.empty()) {
      std::string expected;
      for (const std::string& line : command.expected) expected += line + "\n";
      EXPECT_TRUE(OutputMatches(command.expected, result.output))
          << where << ": $ " << command.text << "\nexpected:\n"
          << Indented(expected) << "actual:\n"
          << Indented(result.output);
    }
  }
  EXPECT_TRUE(ended) << document << ": " << output.substr(output.rfind('\n', output.size() - 2));
}

// One test over all documents, so that a document added later is run without anything else to
// change.
TEST(DocsTranscriptTest, EveryCommandRunsAndShowsItsOutput) {
  for (const std::string& document : DocumentNames()) {
    SCOPED_TRACE(document);
    RunDocument(document);
  }
}

// The schedule and log examples of docs/examples, checked by the tools that will read them.
fs::path ExampleFile(const char* name) {
  return fs::path(ZELMOR_SOURCE_DIR) / "docs" / "examples" / name;
}

// Where a tool is found along the usual folders, or empty.
std::string FindTool(const char* name) {
  for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin"}) {
    const fs::path path = fs::path(folder) / name;
    if (access(path.c_str(), X_OK) == 0) return path.string();
  }
  return "";
}

// The units as systemd reads them (the nightly pass's service and timer, the event hand-off's
// service and its path unit with the service that unit starts), the services' program being
// the build's zelmor-event: no warning at all (a bad escape is only a warning, and the unit
// would run with the wrong value).
TEST(DocsExampleFilesTest, TheSystemdUnitsVerify) {
  const std::string analyze = FindTool("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is missing (tools/setup.sh installs it)";
  DocsSession session;
  ASSERT_TRUE(session.ready());
  const fs::path units = session.home() / "units";
  fs::create_directories(units);
  const std::string event = (fs::path(ZELMOR_BINARY).parent_path() / "zelmor-event").string();
  std::vector<std::string> args = {analyze, "verify", "--man=no"};
  for (const char* name : {"zelmor.service", "zelmor.timer", "zelmor-event-serve.service",
                           "zelmor-event-request.path", "zelmor-event-request.service"}) {
    std::ofstream(units / name, std::ios::binary)
        << ReplaceAll(ReadFile(ExampleFile(name)), "/usr/bin/zelmor-event", event);
    args.push_back((units / name).string());
  }
  std::string output;
  int status = -1;
  ASSERT_TRUE(RunCollecting(args, session.Environment(), &output, &status));
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "");
  for (const char* name :
       {"zelmor.service", "zelmor-event-serve.service", "zelmor-event-request.service"}) {
    const std::string service = ReadFile(ExampleFile(name));
    EXPECT_NE(service.find("Environment=\"QUORVAN=C:\\\\QUORVAN\"\n"), std::string::npos) << name;
  }
}

// Each service of the examples rated by systemd-analyze's offline security check: at most 3.0
// of 10 (a unit without hardening rates 9.6).
TEST(DocsExampleFilesTest, TheServicesAreHardened) {
  const std::string analyze = FindTool("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is missing (tools/setup.sh installs it)";
  DocsSession session;
  ASSERT_TRUE(session.ready());
  for (const char* name :
       {"zelmor.service", "zelmor-event-serve.service", "zelmor-event-request.service"}) {
    SCOPED_TRACE(name);
    std::string output;
    int status = -1;
    ASSERT_TRUE(RunCollecting(
        {analyze, "security", "--offline=yes", "--no-pager", ExampleFile(name).string()},
        session.Environment(), &output, &status));
    const std::string marker = std::string("Overall exposure level for ") + name + ": ";
    const size_t at = output.find(marker);
    ASSERT_NE(at, std::string::npos) << output;
    const double exposure = std::strtod(output.c_str() + at + marker.size(), nullptr);
    EXPECT_LE(exposure, 3.0) << output;
  }
}

// The logrotate snippet with its paths and account moved to a scratch folder: both logs are
// considered and nothing is an error.
TEST(DocsExampleFilesTest, TheLogrotateSnippetReads) {
  const std::string logrotate = FindTool("logrotate");
  if (logrotate.empty()) GTEST_SKIP() << "logrotate is missing (tools/setup.sh installs it)";
  DocsSession session;
  ASSERT_TRUE(session.ready());
  const fs::path logs = session.home() / "logs";
  fs::create_directories(logs / "PCB");
  std::ofstream(logs / "zelmor-event.log") << "==== exit 0\n";
  std::ofstream(logs / "PCB" / "QUORVAN.ERR") << "Disk full\r\n";
  std::string snippet = ReadFile(ExampleFile("zelmor.logrotate"));
  snippet = ReplaceAll(snippet, "/var/log/zelmor/", logs.string() + "/");
  snippet = ReplaceAll(snippet, "/srv/bbs/c/PCB/", (logs / "PCB").string() + "/");
  // As shipped (its su line a comment, so that no account of the example's is needed), and
  // with the su line taken in for this machine's own account, as the comment says.
  std::string account;
  int status = -1;
  ASSERT_TRUE(RunCollecting({"/bin/sh", "-c", "printf '%s %s' \"$(id -un)\" \"$(id -gn)\""},
                            session.Environment(), &account, &status));
  EXPECT_NE(snippet.find("    # su bbs bbs\n"), std::string::npos);
  for (const std::string& conf : {snippet, ReplaceAll(snippet, "# su bbs bbs", "su " + account)}) {
    std::ofstream(logs / "zelmor.conf", std::ios::binary) << conf;
    std::string output;
    ASSERT_TRUE(RunCollecting(
        {logrotate, "-d", "-s", (logs / "state").string(), (logs / "zelmor.conf").string()},
        session.Environment(), &output, &status));
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("error"), std::string::npos) << output;
    for (const fs::path& log : {logs / "zelmor-event.log", logs / "PCB" / "QUORVAN.ERR"})
      EXPECT_NE(output.find("considering log " + log.string()), std::string::npos) << output;
  }
}

// Every crontab line of the example, commented or not, run as cron runs it (sh, HOME and the
// file's PATH, no terminal) on the demo board.
TEST(DocsExampleFilesTest, TheCrontabLinesRunOnTheDemoBoard) {
  DocsSession session;
  ASSERT_TRUE(session.ready());
  std::string output;
  int status = -1;
  ASSERT_TRUE(session.Run("zelmor-demo-board \"$HOME/bbs\"\n", &output, &status));
  ASSERT_EQ(status, 0) << output;
  std::vector<std::string> commands;
  for (std::string line : SplitLines(ReadFile(ExampleFile("zelmor.crontab")))) {
    if (line.rfind("# ", 0) == 0) line.erase(0, 2);
    std::istringstream fields(line);
    std::string minute, hour, day, month, weekday;
    fields >> minute >> hour >> day >> month >> weekday;
    const bool schedule =
        !minute.empty() && (std::isdigit(static_cast<unsigned char>(minute[0])) || minute == "*");
    if (!schedule || weekday.empty()) continue;
    std::string command;
    std::getline(fields, command);
    commands.push_back(command.substr(command.find_first_not_of(' ')));
  }
  ASSERT_EQ(commands.size(), 4u);
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    // The programs are the build's: the environment's PATH stands for the file's.
    std::string quoted = ReplaceAll(command, "'", "'\\''");
    ASSERT_TRUE(
        session.Run("env -i HOME=\"$HOME\" PATH=\"$PATH\" sh -c '" + quoted + "' < /dev/null\n",
                    &output, &status));
    EXPECT_EQ(status, 0) << output;
  }
  const std::string log = ReadFile(session.home() / "zelmor.log");
  EXPECT_NE(log.find("Pass complete."), std::string::npos) << log;
}

// The transcript reader and the output matcher themselves: a fault here would let every
// document pass unread.
TEST(DocsTranscriptReaderTest, CommandsContinuationsAndExpectedLines) {
  const std::string markdown =
      "Text\n"
      "```sh\n"
      "$ not-run\n"
      "```\n"
      "```console\n"
      "$ echo one \\\n"
      "  two\n"
      "one two\n"
      "$ cd /tmp\n"
      "$ printf 'a\\nb\\n'   \n"
      "a\n"
      "...\n"
      "```\n"
      "```\n"
      "$ plain-fence-not-run\n"
      "```\n";
  const std::vector<Command> commands = ParseTranscripts(markdown);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].line, 6);
  EXPECT_EQ(commands[0].text, "echo one \\\n  two");
  EXPECT_EQ(commands[0].expected, std::vector<std::string>{"one two"});
  EXPECT_EQ(commands[1].text, "cd /tmp");
  EXPECT_TRUE(commands[1].expected.empty());
  EXPECT_EQ(commands[2].text, "printf 'a\\nb\\n'");
  EXPECT_EQ(commands[2].expected, (std::vector<std::string>{"a", "..."}));
}

TEST(DocsTranscriptReaderTest, OutputMatching) {
  struct Case {
    std::vector<std::string> expected;
    std::string output;
    bool matches;
  };
  const Case cases[] = {
      {{"a", "b"}, "a\nb\n", true},
      {{"a", "b"}, "a  \nb\r\n", true},  // trailing blanks and CR ignored
      {{"a", "b"}, "a\nb\nc\n", false},  // an extra last line
      {{"b"}, "a\nb\n", false},          // an extra first line
      {{"a", "c"}, "a\nb\nc\n", false},  // a line in between
      {{"a", "...", "c"}, "a\nb\nx\nc\n", true},
      {{"a", "...", "c"}, "a\nc\n", true},  // "..." may stand for no line
      {{"...", "c"}, "a\nb\nc\n", true},
      {{"a", "..."}, "a\nb\n", true},
      {{"b", "a"}, "a\nb\n", false},  // order counts
      {{"a b"}, "a  b\n", false},     // inner blanks count
      {{""}, "\n", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutputMatches(c.expected, c.output), c.matches) << "output: " << c.output;
  }
}

TEST(DocsTranscriptReaderTest, SessionKeepsStateAndStatusBetweenCommands) {
  std::vector<Command> commands(4);
  commands[0].text = "export GREETING=hello; cd /";
  commands[1].text = "false";
  commands[2].text = "echo \"$? $GREETING $(pwd)\"";
  commands[3].text = "printf 'no line end'";
  const std::string script = SessionScript(commands);
  std::string output;
  int status = -1;
  ASSERT_TRUE(RunCollecting({"/bin/bash", "--noprofile", "--norc", "-c", script},
                            {"PATH=/usr/bin:/bin", "HOME=/"}, &output, &status));
  const std::vector<Result> results = SplitResults(output, commands.size());
  ASSERT_TRUE(results[3].ran) << output;
  EXPECT_EQ(results[0].status, 0);
  EXPECT_EQ(results[1].status, 1);
  EXPECT_EQ(results[2].output, "1 hello /\n");
  EXPECT_EQ(results[3].output, "no line end");
}

}  // namespace
}  // namespace zelmor::testing

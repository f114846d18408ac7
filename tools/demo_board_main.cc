// zelmor-demo-board: writes the demo board (drive C at <folder>/c), or lists what a pass
// changed in its users file.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "demo_board.h"
#include "platform/host_platform.h"
#include "support/program_options.h"
#include "support/standard_options.h"

namespace {

namespace fs = std::filesystem;
using namespace zelmor::demo;

// Turns the command line into one of two jobs: writing a demo board below a folder, or comparing
// that board's users file with the copy kept next to it. Run settles the options and checks them
// before the disk is changed, then hands over to MakeBoard or ListChanges. Both return an exit
// code, which main passes through EndWithOutput so that lost output does not count as success.
// Exceptions from either job end as one line on standard error and exit code 1, while Run's own
// argument checks give 2.
constexpr const char* kHelp =
    "Usage: zelmor-demo-board [FOLDER] [--users N] [--seed N] [--txt2msg PATH] [--no-package]\n"
    "       zelmor-demo-board --changes [FOLDER]\n"
    "       zelmor-demo-board -h | --help | -V | --version\n"
    "\n"
    "Writes a demo board into FOLDER (default: demo), drive C at FOLDER/c, removing what\n"
    "was there. The stand-in Txt2Msg is copied from beside this program (or from where the\n"
    "package installs it) unless --txt2msg names another (--txt2msg \"\" places none).\n"
    "--no-package writes only what PCBoard itself keeps (PCBOARD.DAT, USERS and the bulletin\n"
    "folder, no Txt2Msg), into an empty or new FOLDER: a board for zelmor-setup to set up.\n"
    "--changes lists every user record that differs from the copy made with the board.\n";

// The folder this program was started from: the link the kernel keeps, or else (on a host
// without it) the folder its name was given in.
std::string ExecutableFolder(const char* argv0) {
  // The error_code overloads report failure instead of throwing, which matters because Run first
  // gets here before its try block.
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  // A successful absolute() clears the error that read_symlink left, so the return below judges
  // the last attempt only.
  if (error) self = fs::absolute(argv0 != nullptr ? argv0 : ".", error);
  return error ? std::string(".") : self.parent_path().string();
}

// The stand-in beside this program (the build folder), or where the package installs it; by
// the name the host gives programs (Txt2Msg, or Txt2Msg.exe on Windows).
std::string StandInTxt2Msg(const char* argv0) {
  const fs::path folder = ExecutableFolder(argv0);
  std::error_code error;
  for (const char* name : {"Txt2Msg", "Txt2Msg.exe"}) {
    if (fs::exists(folder / name, error)) return (folder / name).string();
  }
  // lexically_normal folds ".." steps by text alone: /usr/bin/../lib becomes /usr/lib, which keeps
  // a path shown in a message readable.
  const fs::path installed = (folder / ZELMOR_STANDIN_FROM_BIN / "Txt2Msg").lexically_normal();
  if (fs::exists(installed, error)) return installed.string();
  // Nothing was found, yet a path is still returned: Run tests it only when a board is to be
  // written, and its message can then name the place.
  return (folder / "Txt2Msg").string();
}

bool ParseCount(const char* text, uint64_t* value) {
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  // The first test catches text with no number at its start, the second anything left after it:
  // "320" passes, "x" and "320x" do not. *value is written only on success, so a refused text
  // leaves the default in place.
  if (end == text || *end != '\0') return false;
  *value = parsed;
  return true;
}

std::string Percent(uint64_t part, uint64_t whole) {
  char text[32];
  // Starting with 100.0 makes the arithmetic floating point, so nothing is cut off: 35 of 320
  // gives 10.9%. An empty board gives 0.0% rather than a division by zero.
  std::snprintf(text, sizeof text, "%.1f%%", whole ? 100.0 * part / whole : 0.0);
  return text;
}

// The hints are in the syntax of the shell the host's sysop types into.
#ifdef _WIN32
constexpr HintShell kHintShell = HintShell::kCmd;
#else
constexpr HintShell kHintShell = HintShell::kPosix;
#endif

int MakeBoard(const std::string& folder, const BoardOptions& options,
              const std::string& programs_folder) {
  // Made absolute so that the drive folder printed and put into the hints holds from whatever
  // directory they are used in.
  fs::path root = fs::absolute(folder);
  // The folder is made afresh; one that holds anything but an earlier demo board is kept, and
  // a board without the package's files goes only into an empty one.
  const bool earlier = options.package_files && fs::exists(root / "c/QUORVAN/Quorvan.opt");
  // This has to stand before remove_all. Quorvan.opt is the only mark of an earlier board, so a
  // folder written with --no-package is refused by later runs of either kind until that file
  // exists in it.
  if (fs::exists(root) && !fs::is_empty(root) && !earlier) {
    std::fprintf(stderr, "zelmor-demo-board: %s holds files but no demo board; not replacing it\n",
                 root.string().c_str());
    return 1;
  }
  // Clears the whole folder, not just c, so files added beside or inside an earlier board go too.
  // If the writing then fails, the earlier board is already gone.
  fs::remove_all(root);
  UsersSummary summary = WriteDemoBoard((root / "c").string(), options);
  fs::path c = root / "c";
  if (!options.package_files) {
    std::printf("Board written without the package's files: drive C is %s\n", c.string().c_str());
    std::printf("  C:\\PCB\\       PCBOARD.DAT (%d lines, line 29 %s)\n", kPCBoardDatLines,
                std::string(kUsersDosPath).c_str());
    std::printf("  C:\\PCB\\MAIN\\  USERS: %llu users (copy kept as USERS.BEFORE)\n",
                static_cast<unsigned long long>(summary.records));
    std::printf("  C:\\PCB\\GEN\\   the bulletin folder\n");
    return 0;
  }
  std::printf("Demo board written: drive C is %s\n", c.string().c_str());
  std::printf("  C:\\QUORVAN\\   Quorvan.opt, Quorvan.cfg, Quorvan.dat, NOTICE.TXT, RULES.TXT\n");
  std::printf("  C:\\PCB\\       PCBOARD.DAT (%d lines, line 29 %s)\n", kPCBoardDatLines,
              std::string(kUsersDosPath).c_str());
  std::printf("  C:\\PCB\\MAIN\\  USERS: %llu users (copy kept as USERS.BEFORE)\n",
              static_cast<unsigned long long>(summary.records));
  if (!options.txt2msg.empty())
    std::printf("  C:\\Txt2Msg    the stand-in notice poster (logs to C:\\NOTICES.LOG)\n");
  std::printf(
      "Options: sound %s, notices %s, count reset %s (a downgraded user's counts start\n"
      "  again from 0); the bulletin C:\\PCB\\GEN\\Zelmor.BLT restarts past %d lines\n",
      kSoundOn ? "on" : "off", kNoticesOn ? "on" : "off", kCountResetOn ? "on" : "off",
      kBulletinMaxLines);
  std::printf("Rules (RULES.TXT):");
  for (const DemoRule& rule : DemoRules())
    std::printf("  %d:%d:%d", rule.sec, rule.new_sec, rule.max_downloads);
  // No pass has run yet: the number is a forecast from the summary made while the users were
  // written.
  std::printf("\nA pass with these rules downgrades %llu of the %llu users (%s).\n",
              static_cast<unsigned long long>(summary.expected_selections),
              static_cast<unsigned long long>(summary.records),
              Percent(summary.expected_selections, summary.records).c_str());
  std::fputs(RunItHint(c.string(), kHintShell, programs_folder).c_str(), stdout);
  return 0;
}

int ListChanges(const std::string& folder) {
  fs::path main = fs::path(folder) / "c/PCB/MAIN";
  UsersComparison comparison =
      CompareUsersFiles((main / "USERS.BEFORE").string(), (main / "USERS").string());
  // Records are numbered from 1 here, as PCBoard and zelmor-preview number them.
  std::printf("Changed users (USERS compared with USERS.BEFORE in %s):\n", main.string().c_str());
  if (comparison.changes.empty()) {
    std::printf("  none\n");
  } else {
    std::printf("  %6s  %-25s  %-10s  %-14s  %s\n", "record", "name", "level", "downloads",
                "uploads");
    for (const UserChange& c : comparison.changes) {
      // The record number is zero-based in the comparison, so record 0 prints as 1. Levels and
      // counts are narrow unsigned types that widen to int when passed, so %d shows a count of
      // 65535 correctly.
      std::printf("  %6llu  %-25s  %3d -> %-3d  %5d -> %-5d  %5d -> %d%s\n",
                  static_cast<unsigned long long>(c.record) + 1, c.before.name.c_str(),
                  c.before.level, c.after.level, c.before.downloads, c.after.downloads,
                  c.before.uploads, c.after.uploads,
                  c.other_bytes_changed ? "  OTHER BYTES CHANGED" : "");
    }
  }
  // The lengths reveal growth or truncation: 320 users of 400 bytes should give 128000 both times.
  std::printf("  %zu records changed; file length %llu bytes before, %llu after.\n",
              comparison.changes.size(), static_cast<unsigned long long>(comparison.before_length),
              static_cast<unsigned long long>(comparison.after_length));
  // Differences are a result and not a failure, so the exit code is 0 with or without them; an
  // unreadable file throws instead.
  return 0;
}

// Everything printed reaches standard output, or the program says so and fails.
int EndWithOutput(int exit_code) {
  // Output is buffered, so a full disk may show only at this flush. ferror also catches a write
  // that failed earlier, even when the last flush succeeds.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return exit_code;
  return zelmor::EndWithOutputError("zelmor-demo-board", errno != 0 ? errno : EIO, exit_code);
}

int Run(int argc, char** argv) {
  std::string folder = "demo";
  bool changes = false;
  BoardOptions options;
  options.txt2msg = StandInTxt2Msg(argv[0]);
  CLI::App app("zelmor-demo-board");
  // Taken as text so that ParseCount does the checking; empty means not given and keeps the
  // defaults of BoardOptions.
  std::string users, seed;
  std::vector<std::string> folders;
  bool no_package = false;
  app.add_flag("--changes", changes);
  app.add_flag("--no-package", no_package);
  app.add_option("--users", users);
  app.add_option("--seed", seed);
  app.add_option("--txt2msg", options.txt2msg);
  app.add_option("folder", folders);
  const zelmor::ProgramCommandLine line = zelmor::ParseProgramCommandLine(
      app, "zelmor-demo-board", std::vector<std::string>(argv + 1, argv + argc));
  if (line.outcome != zelmor::ProgramCommandLine::kRun)
    return zelmor::AnswerProgramCommandLine(line, kHelp);
  if (folders.size() > 1) {
    std::fprintf(stderr, "zelmor-demo-board: one folder at most; see zelmor-demo-board --help\n");
    return 2;
  }
  if (!folders.empty()) folder = folders[0];
  // Runs after parsing, so it overrides even an explicit --txt2msg and turns off the existence
  // check below.
  if (no_package) {
    options.package_files = false;
    options.txt2msg.clear();
  }
  if (!users.empty() && !ParseCount(users.c_str(), &options.users)) {
    std::fprintf(stderr, "zelmor-demo-board: --users needs a whole number\n");
    return 2;
  }
  if (!seed.empty() && !ParseCount(seed.c_str(), &options.seed)) {
    std::fprintf(stderr, "zelmor-demo-board: --seed needs a whole number\n");
    return 2;
  }
  try {
    if (changes) return ListChanges(folder);
    if (!options.txt2msg.empty() && !fs::exists(options.txt2msg)) {
      std::fprintf(stderr, "zelmor-demo-board: no stand-in Txt2Msg at %s (build it first)\n",
                   options.txt2msg.c_str());
      return 1;
    }
    return MakeBoard(folder, options, ExecutableFolder(argv[0]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelmor-demo-board: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) { return EndWithOutput(Run(argc, argv)); }

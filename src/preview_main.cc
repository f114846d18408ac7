// The preview's entry point: the host's files (read only) and environment, its output as
// plain text whether or not there is a terminal, one preview, the exit code.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files_posix.h"
#include "platform/headless.h"
#include "platform/host_memory.h"
#include "platform/host_platform.h"
#include "platform/host_posix.h"
#include "platform/screen.h"
#include "run/preview.h"
#include "support/standard_options.h"

namespace {

constexpr const char* kHelp =
    "Usage: zelmor-preview [--csv] Sec:NewSec:MaxDownloads\n"
    "       zelmor-preview [--csv] @RULEFILE\n"
    "       zelmor-preview --help | --version\n"
    "\n"
    "Shows what `zelmor` would do with the same argument, in the same environment and the\n"
    "same current directory, without changing or creating any file: the home directory and\n"
    "options found, the PCBoard directory, the rules as they are read, the USERS file, one\n"
    "line per user a pass would move, the totals, and for each rule how the download counts\n"
    "of the users at its level spread and how many would move at limits around its own.\n"
    "Lines beginning WARNING name rules that read otherwise than written (a field that is no\n"
    "number, a Sec of 0, a byte-order mark), select nobody, or feed a later rule. It starts\n"
    "no Txt2Msg, writes no error log, never waits and makes no sound.\n"
    "\n"
    "  --csv  print a table for a spreadsheet instead: one row for each user at the level of\n"
    "         a rule (record, name, level, downloads, the rules that move the user, the new\n"
    "         level); the warnings go to standard error\n"
    "\n"
    "Environment: QUORVAN_DRIVES, QUORVAN and PATH, as zelmor reads them (see zelmor(1)).\n"
    "\n"
    "Exit code: the one the pass would end with (0 for a complete pass), or the stop's or the\n"
    "error's, as zelmor would end. See zelmor-preview(1).\n";

std::string CurrentDirectory() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string("/") : cwd.string();
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  using namespace zelmor;
  const StandardOption option = FindStandardOption(argc, argv);
  if (option != StandardOption::kNone) return AnswerStandardOption(option, "zelmor-preview", kHelp);
  std::string problems;
  const char* drives = getenv("QUORVAN_DRIVES");
  std::vector<DriveMapping> map = ParseDriveMap(drives != nullptr ? drives : "", &problems);
  std::istringstream problem_lines(problems);
  for (std::string line; std::getline(problem_lines, line);)
    if (!line.empty()) zelmor::WriteHostLine(STDERR_FILENO, line);

  PosixFileSystem files(std::move(map), CurrentDirectory());
  std::vector<std::string> entries, args;
  for (char** e = envp; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  // Without --csv the arguments are the ones zelmor would be given: no rule reads "--csv".
  PreviewFormat format = PreviewFormat::kListing;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--csv") {
      format = PreviewFormat::kCsv;
    } else {
      args.emplace_back(argv[i]);
    }
  }
  PosixEnvironment environment(std::move(entries), std::move(args));
  PosixClock host_clock;
  SkippingClock clock(host_clock);
  SilentSpeaker speaker;
  NoKeys keyboard;
  NoMouse mouse;
  NoPrograms programs;
  Screen screen;
  // The screen is never drawn: a stop's final screen goes to standard output as text, as a
  // run without a terminal gives it.
  HeadlessDisplay display(screen, STDOUT_FILENO);

  Platform platform;
  platform.files = &files;
  platform.environment = &environment;
  platform.programs = &programs;
  platform.clock = &clock;
  platform.speaker = &speaker;
  platform.keyboard = &keyboard;
  platform.mouse = &mouse;
  platform.screen = &screen;
  platform.display = &display;
  platform.memory_report = &HostMemoryReport;
  platform.diagnostic = [](const std::string& line) { zelmor::WriteHostLine(STDERR_FILENO, line); };

  return RunPreview(
      platform, [](const std::string& line) { zelmor::WriteHostLine(STDOUT_FILENO, line); },
      format);
}

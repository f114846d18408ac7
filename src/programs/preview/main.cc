// The preview's entry point: the host's files (read only) and environment, its output as
// plain text whether or not there is a terminal, one preview, the exit code.
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_platform.h"
#include "programs/preview/preview.h"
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
    "Environment: QUORVAN_DRIVES, QUORVAN, PATH and QUORVAN_REREAD_FLAG, as zelmor reads them\n"
    "(see zelmor(1)).\n"
    "\n"
    "Exit code: the one the pass would end with (0 for a complete pass), or the stop's or the\n"
    "error's, as zelmor would end. See zelmor-preview(1).\n";

}  // namespace

int main(int argc, char** argv, char** envp) {
  using namespace zelmor;
  const StandardOption option = FindStandardOption(argc, argv);
  if (option != StandardOption::kNone) return AnswerStandardOption(option, "zelmor-preview", kHelp);
  // Without --csv the arguments are the ones zelmor would be given: no rule reads "--csv".
  PreviewFormat format = PreviewFormat::kListing;
  std::vector<char*> kept;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::string_view(argv[i]) == "--csv") {
      format = PreviewFormat::kCsv;
    } else {
      kept.push_back(argv[i]);
    }
  }
  kept.push_back(nullptr);
  std::unique_ptr<HostPlatform> host =
      MakeTextHostPlatform(static_cast<int>(kept.size()) - 1, kept.data(), envp);
  const int exit_code = RunPreview(
      host->Get(), [](const std::string& line) { WriteHostLine(STDOUT_FILENO, line); }, format);
  host->Restore();
  return exit_code;
}

// zelmor-journal's entry point: --help and --version, or the host platform with plain output
// (nothing is drawn; what a stop shows goes to standard output as text), one run of the tool,
// the exit code.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "programs/journal/journal_tool.h"
#include "support/standard_options.h"

namespace {

constexpr const char* kHelp =
    "Usage: zelmor-journal list\n"
    "       zelmor-journal show ID [--json]\n"
    "       zelmor-journal undo ID [--dry-run]\n"
    "       zelmor-journal notices ID\n"
    "       zelmor-journal --help | --version\n"
    "\n"
    "The journals of zelmor's passes: each pass that changes a record first writes what it\n"
    "changes into a journal of its own. ID is a journal's number, or last for the newest.\n"
    "\n"
    "  list     the journals kept: id, start, argument, changes, outcome\n"
    "  show     what a pass changed, user by user; --json prints one JSON object for scripts\n"
    "  undo     puts back each record the pass changed that nobody has changed since, under\n"
    "           the record lock and the retries of a pass; a record changed since is left\n"
    "           alone and listed; the undo is journaled in turn; --dry-run changes nothing\n"
    "  notices  posts, through Txt2Msg, the notices a stopped pass had not posted yet\n"
    "\n"
    "Environment: QUORVAN_DRIVES, QUORVAN and PATH as zelmor reads them; QUORVAN_JOURNAL, the\n"
    "journal folder (default: the home directory's JOURNAL folder), a DOS path or an absolute\n"
    "host path; QUORVAN_JOURNAL_KEEP, how many journals a pass keeps (default 30; 0 writes\n"
    "none).\n"
    "\n"
    "Exit codes: 0 done; 1 done, but records changed since were left alone (or notices found\n"
    "no Txt2Msg); 2 usage; 3 no such journal; 4 the journal is refused, nothing changed; 8\n"
    "stopped before acting (not configured, retries used up); any other: the error number that\n"
    "ended the run, as zelmor's. See zelmor-journal(1).\n";

}  // namespace

int main(int argc, char** argv, char** envp) {
  using namespace zelmor;
  const StandardOption option = FindStandardOption(argc, argv);
  if (option != StandardOption::kNone) return AnswerStandardOption(option, "zelmor-journal", kHelp);
  std::unique_ptr<HostPlatform> host = MakeHeadlessHostPlatform(argc, argv, envp);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Refusals go to standard error as every other line there, in the host's form for a terminal.
  const Platform platform = host->Get();
  const int exit_code = RunJournalTool(
      platform, args, [](const std::string& line) { WriteHostLine(STDOUT_FILENO, line); },
      platform.diagnostic);
  host->Restore();
  return exit_code;
}

// The entry point: the option words of the command tail (--help, --version, --dry-run, or one
// that is refused before any file is touched), or the host platform, one run, the exit code.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/run_state.h"
#include "platform/host_platform.h"
#include "programs/preview/preview_program.h"
#include "run/command_line.h"
#include "run/run_sequence.h"
#include "support/standard_options.h"

namespace {

// Printed for --help through AnswerStandardOption. The options, variables and exit codes listed
// here are decided elsewhere in the program, so a change to one of them needs a change to this
// text.
constexpr const char* kHelp =
    "Usage: zelmor Sec:NewSec:MaxDownloads\n"
    "       zelmor @RULEFILE\n"
    "       zelmor --dry-run | -n  Sec:NewSec:MaxDownloads | @RULEFILE\n"
    "       zelmor -h | --help | -V | --version\n"
    "\n"
    "Walks PCBoard's USERS file once and moves every user at level Sec whose download count\n"
    "has reached MaxDownloads to level NewSec, writing each changed record back in place. Each\n"
    "change is reported in the bulletin Zelmor.BLT; when the options ask for it, each moved\n"
    "user is sent a notice through Txt2Msg. @RULEFILE takes the rules from RULEFILE in the\n"
    "home directory, one Sec:NewSec:MaxDownloads a line; they are tested in their order.\n"
    "Without a usable rule the usage screen is shown and the exit code is 0. Try a rule set\n"
    "with zelmor-preview first (or zelmor --dry-run, which runs it): it changes nothing.\n"
    "A word that begins with - and a letter is an option wherever it stands, never part of a\n"
    "rule; one that names no option above refuses the run before any file is touched.\n"
    "\n"
    "Environment:\n"
    "  QUORVAN_DRIVES  DOS drive letters mapped to host folders: C=/srv/bbs/c;D=/mnt/nodes\n"
    "  QUORVAN         the home directory (Quorvan.opt, Quorvan.cfg, Quorvan.dat), as C:\\QUORVAN\n"
    "                  or a host folder; the token NS skips the file-sharing check\n"
    "  PATH            searched for Quorvan.exe when QUORVAN names no home directory, and\n"
    "                  for Txt2Msg after the current directory\n"
    "  QUORVAN_JOURNAL, QUORVAN_JOURNAL_KEEP  where the journal of each pass is kept, and how\n"
    "                  many (30; 0 writes none); see zelmor-journal(1)\n"
    "  QUORVAN_REREAD_FLAG  1: also set bit 0 of byte 100 (\"re-read this record\", PCBoard\n"
    "                  14.5 and later) in each record the pass changes; unset or 0: left alone\n"
    "  ZELMOR_MAX_CHANGES  the most records one pass may change, a number or a percentage\n"
    "                  of the USERS file's records (5%); a pass that would change more changes\n"
    "                  nothing and ends with 246\n"
    "  ZELMOR_STRICT_EXIT  1: the stops that end with 0 get codes of their own (below)\n"
    "  TERM, LC_ALL, LC_CTYPE, LANG  the terminal's mouse reports and character set\n"
    "\n"
    "Without a terminal each byte of standard input is a key press, and the last screen is\n"
    "printed as text on standard output.\n"
    "\n"
    "Without a terminal, SIGTERM, SIGINT and SIGHUP end the pass at the next record and\n"
    "post no more notices; a line says what is left to post, and the exit code is 128 + N.\n"
    "\n"
    "Exit codes: 0 a complete pass or an orderly stop; 5 or 15 a stop of the pass (a file\n"
    "missing, a rule file not in proper format); 246 the cap refused the pass; any other: the\n"
    "DOS error number of the error that ended the run. With ZELMOR_STRICT_EXIT=1: 240 not\n"
    "configured, 241 the text file not found, 242 no file sharing, 243 the usage screen, 244\n"
    "gave up after the retries, 245 a refused option. See zelmor(1).\n";

}  // namespace

// Answers that need no pass are given first, and the host platform is built only when a real run
// follows. Help, a refused option and a dry run therefore return without it having been set up
// here.
int main(int argc, char** argv, char** envp) {
  using namespace zelmor;
  const TailOptions options = ReadTailOptions(std::vector<std::string>(argv + 1, argv + argc));
  // Help is tested before the version and both before a refused word, so a command line that asks
  // for help gets it even when another word on it is no option.
  if (options.help) return AnswerStandardOption(StandardOption::kHelp, "zelmor", kHelp);
  if (options.version) return AnswerStandardOption(StandardOption::kVersion, "zelmor", kHelp);
  if (!options.refused.empty()) {
    std::fprintf(stderr,
                 "zelmor: %s is no option of zelmor (see zelmor --help); no pass was run and no "
                 "file was touched.\n",
                 options.refused.c_str());
    // Read directly from the process environment, because no platform exists yet at this point.
    // Only the exact text "1" turns the strict codes on; with "yes" or nothing set, a refused
    // option ends with 0.
    const char* strict = std::getenv("ZELMOR_STRICT_EXIT");
    return strict != nullptr && std::string(strict) == "1" ? strict_exit::kRefusedOption : 0;
  }
  // The rule as the words without the options give it, one argument as a DOS tail is one text.
  std::vector<std::string> rule_words;
  // An empty rest adds no word at all, so the run sees a command line without a rule and not one
  // with an empty argument.
  if (!options.rest.empty()) rule_words.push_back(options.rest);
  // The preview gets the same rule words a real pass would, so both judge the same text. It
  // returns here, before anything of the pass is set up.
  if (options.dry_run)
    return RunHostPreview("zelmor", rule_words, envp, PreviewFormat::kListing, false);
  // A new argument vector without the options, in the form main itself receives: for "20:10:50" it
  // holds the program name, the rule and a closing null pointer.
  std::vector<char*> kept{argv[0]};
  // The loop variable has to be a reference: the pointers lead into the strings of rule_words, and
  // a copy would be gone after each turn. For the same reason rule_words must stay unchanged for
  // as long as the platform may use its arguments.
  for (std::string& word : rule_words) kept.push_back(word.data());
  kept.push_back(nullptr);
  // The closing null pointer is not counted, so three entries give an argument count of 2.
  std::unique_ptr<HostPlatform> host =
      MakeHostPlatform(static_cast<int>(kept.size()) - 1, kept.data(), envp);
  int exit_code = RunProgram(host->Get());
  // The platform is restored before the display is asked for its output error, so that a write
  // that fails during the restore can still count. The host object must live until that question
  // has been answered.
  host->Restore();
  // A log that lost the final screen must not read as a pass that went well.
  return EndWithOutputError("zelmor", host->Get().display->OutputError(), exit_code);
}

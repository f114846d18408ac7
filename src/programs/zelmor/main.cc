// The entry point: --help and --version, or the host platform, one run, the exit code.
#include "platform/host_platform.h"
#include "run/run_sequence.h"
#include "support/standard_options.h"

namespace {

constexpr const char* kHelp =
    "Usage: zelmor Sec:NewSec:MaxDownloads\n"
    "       zelmor @RULEFILE\n"
    "       zelmor --help | --version\n"
    "\n"
    "Walks PCBoard's USERS file once and moves every user at level Sec whose download count\n"
    "has reached MaxDownloads to level NewSec, writing each changed record back in place. Each\n"
    "change is reported in the bulletin Zelmor.BLT; when the options ask for it, each moved\n"
    "user is sent a notice through Txt2Msg. @RULEFILE takes the rules from RULEFILE in the\n"
    "home directory, one Sec:NewSec:MaxDownloads a line; they are tested in their order.\n"
    "Without a usable rule the usage screen is shown and the exit code is 0. Try a rule set\n"
    "with zelmor-preview first: it changes nothing.\n"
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
    "  TERM, LC_ALL, LC_CTYPE, LANG  the terminal's mouse reports and character set\n"
    "\n"
    "Without a terminal each byte of standard input is a key press, and the last screen is\n"
    "printed as text on standard output.\n"
    "\n"
    "Exit codes: 0 a complete pass or an orderly stop; 5 or 15 a stop of the pass (a file\n"
    "missing, a rule file not in proper format); any other: the DOS error number of the error\n"
    "that ended the run. See zelmor(1).\n";

}  // namespace

int main(int argc, char** argv, char** envp) {
  const zelmor::StandardOption option = zelmor::FindStandardOption(argc, argv);
  if (option != zelmor::StandardOption::kNone)
    return zelmor::AnswerStandardOption(option, "zelmor", kHelp);
  std::unique_ptr<zelmor::HostPlatform> host = zelmor::MakeHostPlatform(argc, argv, envp);
  int exit_code = zelmor::RunProgram(host->Get());
  host->Restore();
  return exit_code;
}

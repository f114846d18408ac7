// zelmor-event's entry point: --help and --version, or the options, the stop request and one
// run of the program (a pass, or serving the hand-off folder), the exit code.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/handoff_host.h"
#include "host/host_write.h"
#include "programs/event/handoff.h"
#include "support/standard_options.h"

namespace {

// Turns one command line into one call of RunEvent and hands its result back as the exit code. A
// standard option is answered first and ends the program before anything else is parsed or set up.
// Otherwise ParseEventOptions yields either the options or a line for standard error. Only with
// valid options are the environment variable and the stop request put in place, both before
// RunEvent, which runs under them. RunEvent reaches the output streams, the log and the current
// directory through the functions that main puts in EventServices, so tests can replace them.
constexpr const char* kHelp =
    "Usage: zelmor-event [--log FILE] [--when FILE] [--done FILE] ARGUMENT\n"
    "       zelmor-event --serve FOLDER [--once] [--log FILE]\n"
    "       zelmor-event --help | --version\n"
    "\n"
    "Runs `zelmor ARGUMENT` in the current directory with no terminal and no keys (standard\n"
    "input empty), so every wait runs its full length: a file that another node holds is\n"
    "retried for up to 40 x 5 seconds. Set QUORVAN_DRIVES and QUORVAN first, and start it in a\n"
    "directory inside a mapped drive. The zelmor it runs is the one beside it, else the first\n"
    "along PATH (never one in the current directory).\n"
    "\n"
    "  --log FILE        append a dated entry with zelmor's output and exit code to FILE\n"
    "                    (default: zelmor-event.log in the current directory)\n"
    "  --when FILE       run only when FILE exists, and delete it first (a request file that a\n"
    "                    DOS event batch file writes); without it, run every time\n"
    "  --done FILE       when the pass has ended, write FILE holding \"exit N\" (the file a DOS\n"
    "                    event batch file waits for)\n"
    "  --error-log FILE  accepted for older command lines and not used: the pass itself tells\n"
    "                    its outcome\n"
    "\n"
    "Serving ZELMOR.COM (the argument comes from each request, not from the command line):\n"
    "  --serve FOLDER    the host path of the hand-off folder (ZELMORDIR on the DOS side);\n"
    "                    serves each request TOKEN.ZRQ there with its pass and the reply\n"
    "                    TOKEN.ZRP; watches the folder, and looks every 30 seconds as well (for\n"
    "                    a folder on a network share); runs until it is stopped\n"
    "  --once            serve the requests that wait now, if any, and end (for a systemd path\n"
    "                    unit, a scheduled task or a cron job that starts it)\n"
    "A request whose node has stopped waiting (written longer ago than its wait) is removed\n"
    "with a line in the log. A request that is not a token line and one argument (at most 127\n"
    "bytes, not starting with \"-\", no control characters) runs no pass; when its token can be\n"
    "read, its reply says why, with exit code 252, as it does to a request of an older\n"
    "ZELMOR.COM (ZELMOR.REQ). SIGTERM or Ctrl-C stops it after the pass that runs, whose reply\n"
    "is written first.\n"
    "\n"
    "Exit code: with --serve, 0 (143 after SIGTERM, 130 after Ctrl-C), or 1 when the folder\n"
    "cannot be served; otherwise the pass's: 0 complete, 70 gave up on a file another node\n"
    "held, 240 not configured, 241 text file not found, 242 DOS Share / Novell not detected,\n"
    "243 the usage screen, 245 a refused option word, 246 the cap on one pass, 127 zelmor not\n"
    "found, any other the error number that ended the pass; 0 without a pass when --when names\n"
    "no file; 2 for a usage error. See zelmor-event(1).\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace zelmor;
  const StandardOption option = FindStandardOption(argc, argv);
  if (option != StandardOption::kNone) return AnswerStandardOption(option, "zelmor-event", kHelp);
  std::string error;
  // argv[0], the program's own name, is left out: for "zelmor-event --once" the parser gets one
  // element, "--once".
  const std::optional<EventOptions> options =
      ParseEventOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
  // An empty optional means a usage error, with its text in error. Returning here leaves the
  // environment and the signal handling untouched and runs no pass.
  if (!options) {
    WriteAllToHost(2, error + "\n");
    return 2;
  }
  // The pass tells its outcome by its exit code: a give-up, no configuration, the usage screen.
  SetHostEnvironmentVariable("ZELMOR_STRICT_EXIT", "1");
  // Must come before RunEvent, so that a SIGTERM or Ctrl-C during a pass lets that pass finish and
  // its reply be written.
  InstallStopRequest();
  const std::string log = options->log;
  EventServices services;
  services.out = [](std::string_view text) { WriteAllToHost(1, text); };
  services.err = [](std::string_view text) { WriteAllToHost(2, text); };
  // Captures its own copy of the log's name, so the function does not depend on options. The host
  // call returns 0 for success, which becomes true here; any other value, such as 5, becomes
  // false.
  services.append_log = [log](std::string_view entry) {
    return AppendToHostFile(log.c_str(), entry) == 0;
  };
  // The error_code overload does not throw when the directory cannot be read, for example after it
  // was removed: it gives an empty path, so the caller gets an empty string.
  services.current_directory = [] {
    std::error_code failed;
    return std::filesystem::current_path(failed).string();
  };
  // options and services live in main's frame, so the references stay valid for the whole run.
  return RunEvent(*options, services);
}

// zelmor-journal's entry point: the host platform with plain output (nothing is drawn; what a
// stop shows goes to standard output as text), one run of the tool, the exit code.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "run/journal_tool.h"

int main(int argc, char** argv, char** envp) {
  std::unique_ptr<zelmor::HostPlatform> host = zelmor::MakeHeadlessHostPlatform(argc, argv, envp);
  std::vector<std::string> args(argv + 1, argv + argc);
  int exit_code = zelmor::RunJournalTool(
      host->Get(), args, [](const std::string& line) { zelmor::WriteHostLine(STDOUT_FILENO, line); },
      [](const std::string& line) { zelmor::WriteHostLine(STDERR_FILENO, line); });
  host->Restore();
  return exit_code;
}

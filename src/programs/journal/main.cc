// zelmor-journal's entry point: the host platform with plain output (nothing is drawn; what a
// stop shows goes to standard output as text), one run of the tool (its command line included),
// the exit code, which also tells a standard output that could not be written. On a terminal an
// undo asks before it changes anything.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "programs/journal/journal_tool.h"

namespace {

// The question on standard error, the answer a line of the terminal; yes only for y or yes.
bool AskOnTerminal(const std::string& question) {
  zelmor::WriteHostLine(STDERR_FILENO, question);
  std::string answer;
  char c = 0;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') answer.push_back(c);
  while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  using namespace zelmor;
  std::unique_ptr<HostPlatform> host = MakeHeadlessHostPlatform(argc, argv, envp);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Refusals go to standard error as every other line there, in the host's form for a terminal.
  const Platform platform = host->Get();
  StandardOutputLines out(STDOUT_FILENO);
  const bool terminal = isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
  const int exit_code = RunJournalTool(
      platform, args, [&](const std::string& line) { out(line); }, platform.diagnostic,
      terminal ? ToolAsk(&AskOnTerminal) : ToolAsk());
  host->Restore();
  return EndWithOutputError("zelmor-journal", out.error(), exit_code);
}

// The preview's entry point: the host's files (read only) and environment, its output as
// plain text whether or not there is a terminal, one preview, the exit code.
#include <unistd.h>

#include "platform/host_platform.h"
#include "run/preview.h"

int main(int argc, char** argv, char** envp) {
  std::unique_ptr<zelmor::HostPlatform> host = zelmor::MakeTextHostPlatform(argc, argv, envp);
  const int exit_code = zelmor::RunPreview(
      host->Get(), [](const std::string& line) { zelmor::WriteHostLine(STDOUT_FILENO, line); });
  host->Restore();
  return exit_code;
}

// The entry point: the host platform, one run, the exit code.
#include "platform/host_platform.h"
#include "run/run_sequence.h"

int main(int argc, char** argv, char** envp) {
  std::unique_ptr<zelmor::HostPlatform> host = zelmor::MakeHostPlatform(argc, argv, envp);
  int exit_code = zelmor::RunProgram(host->Get());
  host->Restore();
  return exit_code;
}

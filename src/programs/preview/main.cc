// The preview's entry point: its command line, the host's files (read only) and environment, its
// output as plain text whether or not there is a terminal, one preview, the exit code.
#include <string>
#include <vector>

#include "programs/preview/preview_program.h"

int main(int argc, char** argv, char** envp) {
  return zelmor::PreviewProgram(std::vector<std::string>(argv + 1, argv + argc), envp);
}

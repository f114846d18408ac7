// The preview's entry point: the host's files (read only) and environment, its output as
// plain text whether or not there is a terminal, one preview, the exit code.
#include <stdio.h>

#include <memory>
#include <string>

#include "platform/headless.h"
#include "platform/host_memory.h"
#include "platform/host_platform.h"
#include "platform/screen.h"
#include "run/preview.h"

int main(int argc, char** argv, char** envp) {
  using namespace zelmor;
  const int out = fileno(stdout), err = fileno(stderr);
  std::unique_ptr<FileSystem> files = MakeHostFileSystem();
  std::unique_ptr<Environment> environment = MakeHostEnvironment(argc, argv, envp);
  std::unique_ptr<Clock> host_clock = MakeHostClock();
  SkippingClock clock(*host_clock);
  SilentSpeaker speaker;
  NoKeys keyboard;
  NoMouse mouse;
  NoPrograms programs;
  Screen screen;
  // The screen is never drawn: a stop's final screen goes to standard output as text, as a
  // run without a terminal gives it.
  HeadlessDisplay display(screen, out);

  Platform platform;
  platform.files = files.get();
  platform.environment = environment.get();
  platform.programs = &programs;
  platform.clock = &clock;
  platform.speaker = &speaker;
  platform.keyboard = &keyboard;
  platform.mouse = &mouse;
  platform.screen = &screen;
  platform.display = &display;
  platform.memory_report = &HostMemoryReport;
  platform.diagnostic = [err](const std::string& line) { zelmor::WriteHostLine(err, line); };

  return RunPreview(platform, [out](const std::string& line) { zelmor::WriteHostLine(out, line); });
}

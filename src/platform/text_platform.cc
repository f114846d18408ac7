#include "platform/text_platform.h"

#include <utility>

#include "platform/host_memory.h"

namespace zelmor {

TextPlatform::TextPlatform(std::unique_ptr<FileSystem> files,
                           std::unique_ptr<Environment> environment,
                           std::unique_ptr<Clock> host_clock, int output_fd, int error_fd)
    : files_(std::move(files)),
      environment_(std::move(environment)),
      host_clock_(std::move(host_clock)),
      error_fd_(error_fd),
      display_(screen_, output_fd) {}

Platform TextPlatform::Get() {
  Platform p;
  p.files = files_.get();
  p.environment = environment_.get();
  p.programs = &programs_;
  p.clock = &clock_;
  p.speaker = &speaker_;
  p.keyboard = &keyboard_;
  p.mouse = &mouse_;
  p.screen = &screen_;
  p.display = &display_;
  p.memory_report = &HostMemoryReport;
  const int fd = error_fd_;
  p.diagnostic = [fd](const std::string& line) { WriteHostLine(fd, line); };
  return p;
}

}  // namespace zelmor

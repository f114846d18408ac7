#include "platform/text_platform.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/dos_error.h"
#include "platform/host_memory.h"

namespace zelmor {

// host_clock must not be null: clock_ is initialised from *host_clock_, which is declared ahead of
// it and so already set.
TextPlatform::TextPlatform(std::unique_ptr<FileSystem> files,
                           std::unique_ptr<Environment> environment,
                           std::unique_ptr<Clock> host_clock, int output_fd,
                           std::function<void(const std::string&)> diagnostic)
    : files_(std::move(files)),
      environment_(std::move(environment)),
      host_clock_(std::move(host_clock)),
      diagnostic_(std::move(diagnostic)),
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
  p.diagnostic = diagnostic_;
  return p;
}

}  // namespace zelmor

namespace zelmor {

int EndWithOutputError(const char* program, int output_error, int exit_code) {
  if (output_error == 0) return exit_code;
  WriteHostLine(2, std::string(program) + ": cannot write to standard output: " +
                       std::strerror(output_error) + "; what it printed is incomplete.");
  // The program's own failure wins: exit code 3 with ENOSPC stays 3, while 0 with ENOSPC becomes
  // dos::kDiskFull.
  if (exit_code != 0) return exit_code;
  return output_error == ENOSPC ? dos::kDiskFull : dos::kDeviceIoError;
}

}  // namespace zelmor

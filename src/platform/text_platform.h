// The platform of a program whose output is plain text whether or not there is a terminal (the
// preview): the host's files, environment and clock, the final screen's text on standard output,
// diagnostic lines on standard error; no keys, no mouse, no sound, no program, and waits that
// pass at once. The same on every host; each host's MakeTextHostPlatform gives it its pieces.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/host_platform.h"
#include "screen/headless.h"

namespace zelmor {

class TextPlatform : public HostPlatform {
 public:
  // diagnostic writes one line on standard error as the host shows it.
  TextPlatform(std::unique_ptr<FileSystem> files, std::unique_ptr<Environment> environment,
               std::unique_ptr<Clock> host_clock, int output_fd,
               std::function<void(const std::string&)> diagnostic);
  Platform Get() override;
  void Restore() override {}

 private:
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<Environment> environment_;
  std::unique_ptr<Clock> host_clock_;
  std::function<void(const std::string&)> diagnostic_;
  SkippingClock clock_{*host_clock_};
  SilentSpeaker speaker_;
  NoKeys keyboard_;
  NoMouse mouse_;
  NoPrograms programs_;
  Screen screen_;
  // The screen is never drawn: a stop's final screen goes to standard output as text, as a
  // run without a terminal gives it.
  HeadlessDisplay display_;
};

}  // namespace zelmor

// The platform of a real run: POSIX files and services, and the terminal when there is one
// (or headless output when there is none).
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace zelmor {

class HostPlatform {
 public:
  virtual ~HostPlatform() = default;
  virtual Platform Get() = 0;
  // Puts the terminal back as it was (also done on every exit path and on signals).
  virtual void Restore() = 0;
};

std::unique_ptr<HostPlatform> MakeHostPlatform(int argc, char** argv, char** envp);
// The same with plain output whether or not there is a terminal: nothing is drawn, and the
// final screen's text (when there is any) goes to standard output; keys are standard input's
// bytes.
std::unique_ptr<HostPlatform> MakeHeadlessHostPlatform(int argc, char** argv, char** envp);

// Writes the line and a line end (unless it has one) to a host descriptor, whole; a reader that
// has gone away is not an error.
void WriteHostLine(int fd, std::string line);

}  // namespace zelmor

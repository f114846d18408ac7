// The platform of a real run: the host's files and services, and the terminal when there is one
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

// The host's pieces for a program that builds its own platform: the files under the drive map
// of QUORVAN_DRIVES from the current directory (a malformed entry is reported on standard
// error), the environment and arguments, the clock.
std::unique_ptr<FileSystem> MakeHostFileSystem();
std::unique_ptr<Environment> MakeHostEnvironment(int argc, char** argv, char** envp);
std::unique_ptr<Clock> MakeHostClock();

// Writes the line and a line end (unless it has one) to a host descriptor, whole; a reader that
// has gone away is not an error.
void WriteHostLine(int fd, std::string line);

}  // namespace zelmor

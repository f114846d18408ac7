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

// The run's platform: the terminal when standard input or output is one.
std::unique_ptr<HostPlatform> MakeHostPlatform(int argc, char** argv, char** envp);
// The run's platform with plain output whether or not there is a terminal: nothing is drawn,
// the final screen's text (when there is any) goes to standard output, and standard input's
// bytes are the keys; programs run and waits last as in a run (zelmor-journal's undo and
// notices act as a pass does).
std::unique_ptr<HostPlatform> MakeHeadlessHostPlatform(int argc, char** argv, char** envp);
// A platform whose output is plain text whether or not there is a terminal: the final screen's
// text goes to standard output, diagnostic lines to standard error; no keys, no mouse, no
// sound, no program, and waits that pass at once.
std::unique_ptr<HostPlatform> MakeTextHostPlatform(int argc, char** argv, char** envp);

// Writes the line and a line end (unless it has one) to a host descriptor, whole; a reader that
// has gone away is not an error.
void WriteHostLine(int fd, std::string line);

}  // namespace zelmor

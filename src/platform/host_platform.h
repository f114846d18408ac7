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
// has gone away is not an error. 0, or the errno value of the failure (a full disk).
int WriteHostLine(int fd, std::string line);

// Lines for a program's standard output that remember the first failure to write them, so that
// the program can end with a line on standard error and a code that says so, not with 0.
class StandardOutputLines {
 public:
  explicit StandardOutputLines(int fd) : fd_(fd) {}
  void operator()(const std::string& line) {
    if (error_ != 0) return;
    error_ = WriteHostLine(fd_, line);
  }
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

// The line "<program>: cannot write to standard output: <reason>" on standard error, and the
// DOS error number of the failure as the exit code (61 for a full disk), unless exit_code is
// already another failure's; exit_code when output_error is 0.
int EndWithOutputError(const char* program, int output_error, int exit_code);

}  // namespace zelmor

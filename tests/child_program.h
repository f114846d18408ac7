// ChildProgram: one program started by a test, with its standard input, output and error each
// inherited, /dev/null, a file or a pipe, in a folder and an environment of the test's choice.
// A child still running when the object goes is killed and reaped.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zelmor::testing {

struct ChildStream {
  enum class Kind {
    kInherit,  // this process's own
    kNull,     // /dev/null
    kFile,     // path, created or truncated (output) or opened (input)
    kPipe,     // a pipe to this process
    kOutput,   // standard error only: joined to standard output
  };
  Kind kind = Kind::kInherit;
  std::string path;

  static ChildStream Null() { return {Kind::kNull, {}}; }
  static ChildStream File(std::string path) { return {Kind::kFile, std::move(path)}; }
  static ChildStream Pipe() { return {Kind::kPipe, {}}; }
  static ChildStream Output() { return {Kind::kOutput, {}}; }
};

struct ChildOptions {
  std::vector<std::string> argv;                // argv[0] names the program unless `program` does
  std::string program;                          // the path executed; empty: argv[0]
  std::optional<std::vector<std::string>> env;  // the whole environment; unset: this one's
  std::string cwd;                              // empty: this process's
  ChildStream in, out, err;
  bool own_process_group = false;  // Kill ends the whole group
  unsigned alarm_seconds = 0;      // when set, a child that runs longer is ended by SIGALRM
};

// This process's environment with the entries given added or replaced ("NAME=value").
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& entries);

class ChildProgram {
 public:
  explicit ChildProgram(const ChildOptions& options);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The write end of a piped standard input, the read end of a piped standard output; -1.
  int input() const { return input_; }
  int output() const { return output_; }
  void CloseInput();
  // Everything the child writes to its piped standard output, until it closes it.
  std::string ReadOutput();

  // Waits for the child: its wait status, or none when there is no child to wait for.
  std::optional<int> Wait();
  // True while the child has not ended.
  bool Running();
  // SIGKILL to the child (or its process group).
  void Kill();

 private:
  pid_t pid_ = -1;
  std::optional<int> reaped_;  // the status Running found
  bool group_ = false;
  int input_ = -1;
  int output_ = -1;
};

// The exit code of a wait status; `otherwise` for none or a child that did not exit.
int ExitCodeOf(std::optional<int> status, int otherwise = -1);
// The exit code, or 128 and the signal that ended the child, as a shell gives it.
int ShellStatusOf(std::optional<int> status);

}  // namespace zelmor::testing

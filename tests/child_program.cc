/*
 * Starts a child process with redirected streams, reads its output and collects its wait status.
 * The constructor makes the pipes, forks, and sets up the streams, folder and alarm in the child
 * before execve; the parent keeps just its own pipe ends. A positive pid_ means the child has not
 * been reaped, and Wait, Running, Kill and the destructor all go by it. If a pipe or the fork
 * fails, pid_ stays -1 and started() gives false.
 */
#include "child_program.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

extern char** environ;

namespace zelmor::testing {

namespace {

// The result points into texts, which must stay alive and unchanged until execve. The closing null
// is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child: connects descriptor fd as the stream asks; only async-signal-safe calls.
void Connect(const ChildStream& stream, int fd, int pipe_end, int output_fd) {
  int source = -1;
  switch (stream.kind) {
    case ChildStream::Kind::kInherit:
      return;
    case ChildStream::Kind::kNull:
      source = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      break;
    case ChildStream::Kind::kFile:
      source = fd == STDIN_FILENO ? open(stream.path.c_str(), O_RDONLY)
                                  : open(stream.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    case ChildStream::Kind::kPipe:
      source = pipe_end;
      break;
    case ChildStream::Kind::kOutput:
      source = output_fd;
      break;
  }
  // A stream that cannot be set up ends the child with 126. That includes a kind with no
  // descriptor behind it, such as kPipe for standard error, where source stays -1. _exit skips the
  // exit handlers and stdio buffers copied from the parent.
  if (source < 0 || dup2(source, fd) < 0) _exit(126);
}

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& entries) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // An entry without "=" counts as a name in full, because find gives npos and substr then takes
    // everything.
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& given : entries)
      replaced = replaced || std::string_view(given).substr(0, given.find('=')) == name;
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), entries.begin(), entries.end());
  return env;
}

ChildProgram::ChildProgram(const ChildOptions& options) : group_(options.own_process_group) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> argv_text = options.argv;
  std::vector<std::string> env_text = options.env.has_value() ? *options.env : EnvironmentWith({});
  std::vector<char*> argv = Pointers(argv_text), envp = Pointers(env_text);
  // at(0) throws when both the program and argv are empty.
  const std::string program = options.program.empty() ? options.argv.at(0) : options.program;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // Close-on-exec, so that no other child inherits this one's pipe ends.
  if (options.in.kind == ChildStream::Kind::kPipe && pipe2(in, O_CLOEXEC) != 0) return;
  if (options.out.kind == ChildStream::Kind::kPipe && pipe2(out, O_CLOEXEC) != 0) return;

  const pid_t pid = fork();
  if (pid < 0) return;
  if (pid == 0) {
    // Set here and again in the parent, so the group exists whichever process runs first and Kill
    // can address it once the constructor returns.
    if (group_) setpgid(0, 0);
    Connect(options.in, STDIN_FILENO, in[0], -1);
    Connect(options.out, STDOUT_FILENO, out[1], -1);
    // Comes after standard output, so that kOutput copies the descriptor already redirected.
    Connect(options.err, STDERR_FILENO, -1, STDOUT_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1]})
      if (fd > STDERR_FILENO) close(fd);
    // Comes after the streams, so relative stream paths are resolved in the parent's folder, but a
    // relative program path in cwd.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // A pending alarm survives execve, so it also limits the new program.
    if (options.alarm_seconds > 0) alarm(options.alarm_seconds);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  pid_ = pid;
  if (group_) setpgid(pid, pid);
  if (in[0] >= 0) close(in[0]);
  // If the parent kept this write end, ReadOutput would not see the end of the output.
  if (out[1] >= 0) close(out[1]);
  input_ = in[1];
  output_ = out[0];
}

ChildProgram::~ChildProgram() {
  CloseInput();
  if (output_ >= 0) close(output_);
  if (pid_ > 0) {
    // Killing first keeps the wait from blocking on a child that would run on.
    Kill();
    Wait();
  }
}

void ChildProgram::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

// Blocks until the write end is closed everywhere, including in processes the child itself has
// started.
std::string ChildProgram::ReadOutput() {
  std::string text;
  char buffer[4096];
  while (output_ >= 0) {
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  return text;
}

std::optional<int> ChildProgram::Wait() {
  // A status can be collected from the system once, so one that Running already took is kept and
  // returned here.
  if (reaped_.has_value()) return reaped_;
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  // The system may give a reaped pid to another process; clearing it keeps Kill from reaching that
  // one. A further Wait then gives none.
  pid_ = -1;
  if (got <= 0) return std::nullopt;
  return status;
}

bool ChildProgram::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got == 0) return true;
  if (got == pid_) reaped_ = status;
  pid_ = -1;
  return false;
}

void ChildProgram::Kill() {
  // A negative pid addresses the whole process group.
  if (pid_ > 0) kill(group_ ? -pid_ : pid_, SIGKILL);
}

int ExitCodeOf(std::optional<int> status, int otherwise) {
  return status.has_value() && WIFEXITED(*status) ? WEXITSTATUS(*status) : otherwise;
}

int ShellStatusOf(std::optional<int> status) {
  if (!status.has_value()) return -1;
  // A child ended by SIGKILL, signal 9, gives 137.
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

}  // namespace zelmor::testing

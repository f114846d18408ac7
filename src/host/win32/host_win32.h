// The host's environment, command tail, program runner and clock on Windows.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/host_environment.h"
#include "host/host_services.h"

namespace zelmor {

// The host's environment as Windows keeps it: PATH in DOS form already, names without regard to
// case ("Path" is PATH).
class Win32Environment : public HostEnvironment {
 public:
  // entries and args in UTF-8 as the host gives them ("NAME=value"; the arguments after the
  // program's name).
  Win32Environment(std::vector<std::string> entries, std::vector<std::string> args)
      : HostEnvironment(std::move(entries), std::move(args), /*names_without_case=*/true) {}
  // The process's own environment, and the arguments main hands on (argv[1] to argv[argc-1]),
  // from their Unicode forms.
  static Win32Environment FromProcess(int argc, char** argv);
};

// Ctrl-C and Ctrl-Break ask the run to stop (stop_requests_win32.cc), for a run without a console
// of its own.
class Win32StopRequests : public StopRequests {
 public:
  void Install();
  int Pending() override;
};

class Win32Clock : public Clock {
 public:
  uint64_t Micros() override;
  void Sleep(uint64_t micros) override;
  LocalDateTime LocalTime() override;  // in local_time_win32.cc
  std::optional<int> UtcOffsetMinutes(const LocalDateTime& at) override;
};

class Win32ProgramRunner : public ProgramRunner {
 public:
  // Programs are looked for in current_directory, then along the host PATH, with the
  // extensions of PATHEXT (a batch file never: it would need cmd.exe); the display is
  // suspended while one runs.
  Win32ProgramRunner(std::string current_directory, std::string host_path, std::string path_ext,
                     Display* display);
  SpawnResult Run(const std::vector<std::string>& argv) override;
  SpawnResult Locate(const std::string& name) override;

  // The program file argv[0] names, or "" when there is none; *searched (when given) gets the
  // folders looked in, in order.
  std::string Find(const std::string& name, std::vector<std::string>* searched = nullptr) const;

 private:
  std::string current_directory_;
  std::string host_path_;
  std::vector<std::string> extensions_;
  Display* display_;
};

}  // namespace zelmor

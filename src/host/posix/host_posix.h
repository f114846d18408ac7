// The host's environment, command tail, program runner and clock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host_environment.h"
#include "host/host_services.h"

namespace zelmor {

// The host's environment with PATH shown in DOS form (its ":" separators as ";").
class PosixEnvironment : public HostEnvironment {
 public:
  // entries as the host gives them ("NAME=value"); args are the arguments after the name.
  PosixEnvironment(std::vector<std::string> entries, std::vector<std::string> args);
};

class PosixClock : public Clock {
 public:
  uint64_t Micros() override;
  void Sleep(uint64_t micros) override;
  LocalDateTime LocalTime() override;  // in local_time_posix.cc
  std::optional<int> UtcOffsetMinutes(const LocalDateTime& at) override;
};

// SIGTERM, SIGINT and SIGHUP ask the run to stop (stop_requests_posix.cc); for a run without a
// terminal, whose end nobody watches.
class PosixStopRequests : public StopRequests {
 public:
  void Install();
  int Pending() override;
};

class PosixProgramRunner : public ProgramRunner {
 public:
  // Programs are looked for in current_directory, then along the host PATH; the display is
  // suspended while one runs.
  PosixProgramRunner(std::string current_directory, std::string host_path, Display* display);
  SpawnResult Run(const std::vector<std::string>& argv) override;
  SpawnResult Locate(const std::string& name) override;

 private:
  // The search of Run: *result gets the folders searched and the files passed over.
  std::optional<std::string> Search(const std::string& name, SpawnResult* result) const;

  std::string current_directory_;
  std::string host_path_;
  Display* display_;
};

}  // namespace zelmor

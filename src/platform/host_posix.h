// The host's environment, command tail, program runner and clock.
#pragma once

#include <string>
#include <vector>

#include "platform/host_services.h"

namespace zelmor {

class PosixEnvironment : public Environment {
 public:
  // entries as the host gives them ("NAME=value"); args are the arguments after the name.
  PosixEnvironment(std::vector<std::string> entries, std::vector<std::string> args);
  std::vector<std::string> Entries() override;
  std::optional<std::string> Get(std::string_view name) override;
  std::string CommandTail() override;

 private:
  std::vector<std::string> entries_;
  std::vector<std::string> args_;
};

class PosixClock : public Clock {
 public:
  uint64_t Micros() override;
  void Sleep(uint64_t micros) override;
  LocalDateTime LocalTime() override;  // in local_time_posix.cc
};

class PosixProgramRunner : public ProgramRunner {
 public:
  // Programs are looked for in current_directory, then along the host PATH; the display is
  // suspended while one runs.
  PosixProgramRunner(std::string current_directory, std::string host_path, Display* display);
  SpawnResult Run(const std::vector<std::string>& argv) override;

 private:
  std::string current_directory_;
  std::string host_path_;
  Display* display_;
};

}  // namespace zelmor

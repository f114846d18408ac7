// The environment and command tail as the program sees them, on every host: the host's entries
// and arguments (UTF-8) as the CP437 text the program works in, found by name, the arguments
// joined into the command tail. The host classes (PosixEnvironment, Win32Environment) add how
// they read and show their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_services.h"

namespace zelmor {

class HostEnvironment : public Environment {
 public:
  // entries as the host gives them ("NAME=value"); args are the arguments after the program's
  // name. names_without_case: the host names its variables without regard to case (Windows).
  HostEnvironment(std::vector<std::string> entries, std::vector<std::string> args,
                  bool names_without_case);
  std::vector<std::string> Entries() override { return entries_; }
  std::optional<std::string> Get(std::string_view name) override;
  std::string CommandTail() override;

 protected:
  std::vector<std::string> entries_;  // as the program sees them

 private:
  std::vector<std::string> args_;
  bool names_without_case_;
};

// Sets a variable of this process's own environment, which the host platform made after it
// reads (zelmor-setup gives its drive map to the platform that way). False when the host
// refuses. Implemented in host_posix.cc and host_win32.cc.
bool SetProcessVariable(const std::string& name, const std::string& value);

}  // namespace zelmor

#include "host/host_environment.h"

#include <utility>

#include "text/ascii.h"
#include "text/cp437.h"

namespace zelmor {

// The program works in CP437, the host speaks UTF-8: a name typed as "RÉGLES.TXT" on the host
// reaches the program as the DOS name it stands for (and becomes the same host name again).
HostEnvironment::HostEnvironment(std::vector<std::string> entries, std::vector<std::string> args,
                                 bool names_without_case)
    : entries_(std::move(entries)),
      args_(std::move(args)),
      names_without_case_(names_without_case) {
  for (std::string& entry : entries_) entry = HostTextToCp437(entry);
  for (std::string& arg : args_) arg = HostTextToCp437(arg);
}

std::optional<std::string> HostEnvironment::Get(std::string_view name) {
  for (const std::string& e : entries_) {
    size_t eq = e.find('=');
    if (eq == std::string::npos) continue;
    std::string_view entry_name = std::string_view(e).substr(0, eq);
    if (names_without_case_ ? EqualIgnoringAsciiCase(entry_name, name) : entry_name == name)
      return e.substr(eq + 1);
  }
  return std::nullopt;
}

std::string HostEnvironment::CommandTail() {
  std::string tail;
  for (size_t i = 0; i < args_.size(); ++i) {
    if (i > 0) tail.push_back(' ');
    tail += args_[i];
  }
  return tail;
}

}  // namespace zelmor

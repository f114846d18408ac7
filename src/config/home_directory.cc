// The HomeDirectory: from the QUORVAN variable (a directory with a drive, or an absolute host
// path, and the NS switch), or else the first PATH directory that holds both Quorvan.exe and
// Quorvan.dat. It survives from one call to the next, so every call of a run agrees.
#include "config/home_directory.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/home_search.h"
#include "support/strings.h"
#include "text/ascii.h"

namespace zelmor {

namespace {

// The value of an entry whose name (compared without regard to case) is `name_with_equals`.
bool EntryValue(const std::string& entry, std::string_view name_with_equals, std::string* value) {
  if (entry.size() < name_with_equals.size()) return false;
  if (UpperAscii(std::string_view(entry).substr(0, name_with_equals.size())) != name_with_equals)
    return false;
  *value = entry.substr(name_with_equals.size());
  return true;
}

std::string WithBackslash(const std::string& directory) {
  if (!directory.empty() && directory.back() == '\\') return directory;
  return directory + "\\";
}

// The tokens the search reads, upper-cased (a blank token is kept, empty).
std::vector<std::string> UpperTokens(const std::string& value, size_t most) {
  std::vector<std::string> elements = HomeSearchTokens(value, most);
  for (std::string& element : elements) element = UpperAscii(element);
  return elements;
}

}  // namespace

void FindHomeDirectory(Run& run) {
  GroupScope scope(run, HandlerGroup::kConfiguration);
  run.no_share_check = false;
  const std::vector<std::string> entries = run.platform.environment->Entries();

  // Each QUORVAN entry's own value is used, so a name written in lower case on the host is
  // found as well.
  for (const std::string& entry : entries) {
    std::string value;
    if (!EntryValue(entry, "QUORVAN=", &value)) continue;
    for (const std::string& element : UpperTokens(value, kQuorvanTokens)) {
      if (element == "NS") {
        run.no_share_check = true;
        break;
      }
    }
    // The host's file system knows the same token as a host folder (host/home_search.h).
    if (std::optional<std::string> home = QuorvanHomeToken(value))
      run.home_directory = WithBackslash(UpperAscii(*home));
  }

  if (!TrimBlanks(run.home_directory).empty()) return;
  for (const std::string& entry : entries) {
    std::string value;
    if (!EntryValue(entry, "PATH=", &value)) continue;
    for (const std::string& element : UpperTokens(value, kPathTokens)) {
      if (element.empty()) continue;
      const std::string directory = WithBackslash(element);
      // Both tests are always made.
      const bool program = FileExists(run, directory + "Quorvan.exe");
      const bool catalog = FileExists(run, directory + "Quorvan.dat");
      if (program && catalog) {
        run.home_directory = directory;
        return;
      }
    }
  }
}

}  // namespace zelmor

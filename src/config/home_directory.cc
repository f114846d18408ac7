// The HomeDirectory: from the QUORVAN variable (a directory with a drive, or an absolute host
// path, and the NS switch), or else the first PATH directory that holds both Quorvan.exe and
// Quorvan.dat. It survives from one call to the next, so every call of a run agrees.
#include "config/home_directory.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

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

// A directory element: written with a drive (it holds ":\"), or an absolute host path.
bool NamesDirectory(const std::string& element) {
  return element.find(":\\") != std::string::npos || (!element.empty() && element[0] == '/');
}

std::string WithBackslash(const std::string& directory) {
  if (!directory.empty() && directory.back() == '\\') return directory;
  return directory + "\\";
}

template <size_t N>
std::array<std::string, N> UpperTrimmedTokens(const std::string& value) {
  std::array<std::string, N> elements;
  SplitTokens(value, ";", elements);
  for (std::string& element : elements) element = TrimBlanks(UpperAscii(element));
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
    const auto elements = UpperTrimmedTokens<3>(value);
    for (const std::string& element : elements) {
      if (element == "NS") {
        run.no_share_check = true;
        break;
      }
    }
    for (const std::string& element : elements) {
      if (NamesDirectory(element)) {
        run.home_directory = WithBackslash(element);
        break;
      }
    }
  }

  if (!TrimBlanks(run.home_directory).empty()) return;
  for (const std::string& entry : entries) {
    std::string value;
    if (!EntryValue(entry, "PATH=", &value)) continue;
    const auto elements = UpperTrimmedTokens<25>(value);
    for (const std::string& element : elements) {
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

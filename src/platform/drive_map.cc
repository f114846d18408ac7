// The drive map as QUORVAN_DRIVES writes it, the same on every host.
#include "platform/drive_map.h"

#include "platform/ascii.h"

namespace zelmor {

// Cuts the value at semicolons and puts each piece through a chain of checks; the first one to
// fail reports the piece and moves on, so a bad entry costs only itself. Accepted entries keep
// their written order.
std::vector<DriveMapping> ParseDriveMap(std::string_view value, std::string* problems) {
  std::vector<DriveMapping> drives;
  auto problem = [&](std::string_view entry, std::string_view why) {
    if (problems == nullptr) return;
    *problems += "QUORVAN_DRIVES: entry \"";
    *problems += entry;
    *problems += "\" ignored: ";
    *problems += why;
    *problems += '\n';
  };
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  size_t pos = 0;
  // With "C=/a;" the ';' at 4 sets pos to 5, still a valid substr start, giving an empty entry;
  // pos then becomes 6 and the loop ends.
  while (pos <= value.size()) {
    size_t end = value.find(';', pos);
    if (end == std::string_view::npos) end = value.size();
    std::string_view entry = trim(value.substr(pos, end - pos));
    pos = end + 1;
    if (entry.empty()) continue;
    // Only the first '=' splits, so "C=/srv/a=b" maps C to "/srv/a=b".
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      problem(entry, "no '=' between the drive letter and the directory");
      continue;
    }
    std::string_view letter = trim(entry.substr(0, eq));
    std::string_view root = trim(entry.substr(eq + 1));
    if (letter.size() != 1 ||
        !((letter[0] >= 'A' && letter[0] <= 'Z') || (letter[0] >= 'a' && letter[0] <= 'z'))) {
      problem(entry, "the drive is not a letter A to Z");
      continue;
    }
    if (!IsAbsoluteHostDirectory(root)) {
      problem(entry, "the directory is not an absolute host path");
      continue;
    }
    // A C string would end at the NUL and name a different directory.
    if (root.find('\0') != std::string_view::npos) {
      problem(entry, "the directory holds a NUL byte");
      continue;
    }
    char upper = UpperAscii(letter[0]);
    bool seen = false;
    // Only accepted entries count: "c=/a;C=/b" keeps /a, but after a refused "C=a" a later "C=/b"
    // is taken.
    for (const DriveMapping& d : drives) seen = seen || d.letter == upper;
    if (seen) {
      problem(entry, "the drive letter is already mapped");
      continue;
    }
    drives.push_back(DriveMapping{upper, NormalizeHostDirectory(root)});
  }
  return drives;
}

}  // namespace zelmor

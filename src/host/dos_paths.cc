// The drive map and the resolution of DOS paths as text: drive forms, both separators, ".",
// "..", host folders, CP437 names in the host's UTF-8.
#include "host/dos_paths.h"

#include "text/ascii.h"
#include "text/cp437.h"

namespace zelmor {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A DOS name component (CP437 bytes) as the host spells it (UTF-8): bytes below 0x80 stay as
// they are, the others become their CP437 characters.
std::string Cp437ToUtf8(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    // Where char is signed, a byte above 0x7F would be negative and pass the test below as if it
    // were ASCII; the cast prevents that.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else
      AppendCp437AsUtf8(b, &out);
  }
  return out;
}

// Applies the DOS components of rest to parts: "." is skipped, ".." drops the last part (never
// more than parts holds), every other name is added in the host's spelling.
DosError ApplyComponents(std::string_view rest, std::vector<std::string>* parts,
                         const std::string& shown) {
  for (size_t i = 0; i < rest.size();) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    const size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    // Nothing but separators was left, as after the last name of "A\B\", so i is at the end and
    // the loop stops.
    if (i == start) continue;
    const std::string_view c = rest.substr(start, i - start);
    if (c == ".") continue;
    if (c == "..") {
      // At the top, ".." is dropped without an error, which keeps a path inside its root:
      // "..\..\X" applied to the one part A gives just X.
      if (!parts->empty()) parts->pop_back();
      continue;
    }
    std::string name = Cp437ToUtf8(c);
    // Measured after the conversion, since one CP437 byte can become three in UTF-8: 100
    // box-drawing characters take 300 bytes and are refused. Names before the long one stay in
    // parts, so the result counts only on success.
    if (name.size() > kHostNameMax) {
      return DosError{dos::kBadFileName, ENAMETOOLONG, "resolve (name too long)", shown};
    }
    parts->push_back(std::move(name));
  }
  return DosError::Ok();
}

// The host folder (deepest first) whose names begin parts, compared without regard to case.
const std::string* HostFolderHolding(const std::vector<std::string>& folders,
                                     const std::vector<std::string>& parts, size_t* depth) {
  const std::string* best = nullptr;
  for (const std::string& folder : folders) {
    const std::vector<std::string> f = SplitHostPath(folder);
    // The list may be in any order: a folder replaces best only when it has more components, and
    // of two equally deep ones the first stays. "/" splits into nothing and is passed over. *depth
    // is read only once best is set.
    if (f.empty() || f.size() > parts.size() || (best != nullptr && f.size() <= *depth)) continue;
    bool holds = true;
    // Whole names are compared, so "/srv/bb" does not hold "/srv/bbs/x".
    for (size_t i = 0; i < f.size() && holds; ++i) holds = EqualIgnoringAsciiCase(f[i], parts[i]);
    if (!holds) continue;
    best = &folder;
    *depth = f.size();
  }
  return best;
}

}  // namespace

// "." and ".." stay as parts here and a backslash is an ordinary character, unlike in
// ApplyComponents.
std::vector<std::string> SplitHostPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    const size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    if (i > start) parts.emplace_back(path.substr(start, i - start));
  }
  return parts;
}

std::string JoinHostPath(const std::string& root, const std::vector<std::string>& parts) {
  std::string out = root;
  for (const std::string& p : parts) {
    // A root of "/" already ends in the separator: with the part srv it gives "/srv", not "//srv".
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += p;
  }
  return out;
}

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
  // With <=, an empty value or a trailing ";" gives one more empty entry, skipped below; after the
  // last entry pos is size + 1, which ends the loop.
  while (pos <= value.size()) {
    size_t end = value.find(';', pos);
    if (end == std::string_view::npos) end = value.size();
    std::string_view entry = trim(value.substr(pos, end - pos));
    pos = end + 1;
    if (entry.empty()) continue;
    // Only the first "=" divides the entry, so a directory may hold one itself.
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      problem(entry, "no '=' between the drive letter and the directory");
      continue;
    }
    std::string_view letter = trim(entry.substr(0, eq));
    std::string_view root = trim(entry.substr(eq + 1));
    if (letter.size() != 1 || !IsLetter(letter[0])) {
      problem(entry, "the drive is not a letter A to Z");
      continue;
    }
    if (!IsAbsoluteHostDirectory(root)) {
      problem(entry, "the directory is not an absolute host path");
      continue;
    }
    if (root.find('\0') != std::string_view::npos) {
      problem(entry, "the directory holds a NUL byte");
      continue;
    }
    // Upper case makes "c=" and "C=" the same drive, of which the first valid entry wins, and
    // matches the letter ResolveDosPath looks up.
    char upper = UpperAscii(letter[0]);
    bool seen = false;
    for (const DriveMapping& d : drives) seen = seen || d.letter == upper;
    if (seen) {
      problem(entry, "the drive letter is already mapped");
      continue;
    }
    drives.push_back(DriveMapping{upper, NormalizeHostDirectory(root)});
  }
  return drives;
}

DosError ResolveDosPath(const DosPathContext& context, std::string_view dos_path,
                        ResolvedDosPath* out) {
  out->root.clear();
  out->below.clear();
  std::string shown(dos_path);
  if (dos_path.empty()) return DosError{dos::kBadFileName, 0, "resolve (empty name)", shown};
  if (dos_path.find('\0') != std::string_view::npos) {
    shown.resize(shown.find('\0'));
    return DosError{dos::kBadFileName, 0, "resolve (NUL in name)", shown};
  }

  std::string_view rest = dos_path;
  if (dos_path.size() >= 2 && dos_path[1] == ':' && IsLetter(dos_path[0])) {
    const char letter = UpperAscii(dos_path[0]);
    const DriveMapping* drive = nullptr;
    for (const DriveMapping& d : context.drives) {
      if (d.letter == letter) drive = &d;
    }
    if (drive == nullptr) {
      return DosError{dos::kDeviceUnavailable, 0, "resolve (unmapped drive)", shown};
    }
    rest = dos_path.substr(2);
    // With D current and BBS its current directory, "D:X" becomes BBS, X and "D:\X" just X; "D:"
    // alone is BBS itself. A current_drive of 0 equals no letter.
    if (letter == context.current_drive && (rest.empty() || !IsSeparator(rest.front()))) {
      out->root = context.current_root;
      out->below = context.current_below;
    } else {
      out->root = drive->host_root;
    }
    return ApplyComponents(rest, &out->below, shown);
  }

  if (IsSeparator(dos_path.front())) {
    if (dos_path.front() == '/' && !context.host_folders.empty()) {
      // Read as a host path, does it lie in a host folder the environment named?
      std::vector<std::string> parts;
      // ".." is applied before the folders are compared, so "/srv/bbs/../x" is judged as "/srv/x".
      // The names go into a list of their own, which leaves out->below empty for the drive's root
      // when no folder holds them.
      if (DosError e = ApplyComponents(rest, &parts, shown)) return e;
      size_t depth = 0;
      if (const std::string* folder = HostFolderHolding(context.host_folders, parts, &depth)) {
        out->root = *folder;
        // For the folder "/srv/bbs" and the path "/SRV/bbs/a/b", depth is 2 and below becomes a,
        // b; the root keeps the folder's own spelling.
        out->below.assign(parts.begin() + static_cast<long>(depth), parts.end());
        return DosError::Ok();
      }
    }
    // The root of the current drive, whichever separator begins the path.
    out->root = context.current_root;
    return ApplyComponents(rest, &out->below, shown);
  }

  out->root = context.current_root;
  out->below = context.current_below;
  return ApplyComponents(rest, &out->below, shown);
}

}  // namespace zelmor

// The mount lines and [dos] settings of a DOSBox-X configuration.
#include "programs/setup/dosbox_conf.h"

#include <algorithm>
#include <cstdlib>

#include "text/ascii.h"

namespace zelmor::setup {

namespace {

// A configuration longer than this is no configuration; its lines past it are not read.
constexpr size_t kMostBytes = 1 << 20;

// Changes A to Z only; other bytes, such as those of UTF-8 names, pass through whatever the
// locale.
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

std::string Trimmed(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  // The carriage return is dropped at the end only: ParseDosboxConf splits at line feeds, so a
  // file with CR LF endings leaves one there.
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
    --end;
  return std::string(text.substr(begin, end - begin));
}

// The words of a command line: blanks separate, double quotes group and are removed.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // any records that a word has begun even if it has no characters, so "" counts as an empty word.
  // A quote left open runs to the end of the line.
  bool quoted = false, any = false;
  for (char ch : line) {
    if (ch == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (ch == ' ' || ch == '\t')) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word.push_back(ch);
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

std::string Joined(const std::string& folder, const std::string& path) {
  // An empty folder adds nothing, so the path stays relative and DriveFolderProblem refuses it
  // later.
  if (folder.empty() || folder.back() == '/') return folder + path;
  return folder + "/" + path;
}

// The host folder of a mount path as the emulator would take it.
std::string MountFolder(std::string path, const std::string& home, const std::string& folder) {
  // Only "~" alone or before a slash is the home folder: with home /home/bbs, "~/c" becomes
  // /home/bbs/c. A name such as "~other" is treated as relative to the configuration's folder.
  if (path == "~" || path.rfind("~/", 0) == 0) path = home + path.substr(1);
  if (!IsAbsoluteHostDirectory(path)) path = Joined(folder, path);
  // A path that is still not absolute is returned as it is, for the caller to report.
  return IsAbsoluteHostDirectory(path) ? NormalizeHostDirectory(path) : path;
}

// Expects a trimmed value. An empty result means the word is neither, which differs from false.
std::optional<bool> Truth(const std::string& value) {
  const std::string v = LowerAscii(value);
  if (v == "true" || v == "1" || v == "on" || v == "yes") return true;
  if (v == "false" || v == "0" || v == "off" || v == "no") return false;
  return std::nullopt;
}

}  // namespace

// Returns the reason as the tail of a sentence, or an empty string when the folder will do. The
// semicolon is barred because DriveMapText puts it between drives.
std::string DriveFolderProblem(std::string_view folder) {
  if (!IsAbsoluteHostDirectory(folder)) return "not an absolute host folder";
  if (folder.find(';') != std::string_view::npos) return "holds \";\", which a drive map cannot";
  for (char ch : folder) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // refused as control characters.
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return "holds a control character";
  }
  return "";
}

DosboxConf ParseDosboxConf(std::string_view text, const std::string& home,
                           const std::string& folder) {
  // Trouble in a line is added to problems and reading goes on, so the result holds whatever could
  // be used along with the reasons for the rest.
  DosboxConf conf;
  if (text.size() > kMostBytes) {
    conf.problems.push_back("the file is longer than " + std::to_string(kMostBytes) +
                            " bytes; only its start is read");
    // The cut falls at a byte count, not a line end, so the last line read may be incomplete.
    text = text.substr(0, kMostBytes);
  }
  std::string section;
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trimmed(text.substr(start, end - start));
    // Set before any continue can be reached, so a skipped line still moves the loop forward; the
    // line number advances in the loop header for the same reason.
    start = end + 1;
    const std::string where = "line " + std::to_string(number);
    // strtol below stops at a NUL, so without this a value with one inside could pass for a whole
    // number.
    if (line.find('\0') != std::string::npos) {
      conf.problems.push_back(where + ": holds a NUL byte; not read");
      continue;
    }
    // The lines below may use front() and back() because empty lines end here.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      // A line that starts with [ and ends with ] has at least two characters, so the subtraction
      // cannot wrap around.
      section = LowerAscii(Trimmed(std::string_view(line).substr(1, line.size() - 2)));
      continue;
    }
    if (section == "dos") {
      const size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = LowerAscii(Trimmed(std::string_view(line).substr(0, equals)));
      const std::string value = Trimmed(std::string_view(line).substr(equals + 1));
      if (key == "share") {
        // A value that is no truth value leaves share empty, also after an earlier good line, and
        // CheckEmulator then judges it as absent.
        conf.share = Truth(value);
        if (!conf.share) conf.problems.push_back(where + ": share=" + value + " is no truth value");
      } else if (key == "file access tries") {
        char* after = nullptr;
        const long tries = std::strtol(value.c_str(), &after, 10);
        // For an empty value strtol also stops at the terminator, so that case is tested
        // separately. "3x" stops at the x and is refused, leaving tries as it was.
        if (value.empty() || *after != '\0') {
          conf.problems.push_back(where + ": file access tries=" + value + " is no number");
        } else {
          conf.file_access_tries = tries;
        }
      }
      continue;
    }
    // Mount lines count in [autoexec] only; lines ahead of the first section header are passed
    // over too.
    if (section != "autoexec") continue;
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    std::string command = LowerAscii(words[0]);
    // A leading @ is cut off so that "@mount" is recognized as "mount"; the emptiness test is for
    // a line that begins with "".
    if (!command.empty() && command[0] == '@') command.erase(0, 1);
    if (command == "imgmount") {
      conf.problems.push_back(where +
                              ": a disk image is mounted; its files are no host folder "
                              "a pass can reach");
      continue;
    }
    if (command != "mount") continue;
    // mount LETTER FOLDER [options]; "mount -u LETTER" unmounts.
    std::vector<std::string> plain;
    bool unmount = false;
    // Sorts the words into options and plain ones, so options may stand anywhere. In "mount -t dir
    // c /srv/c" the word after -t is skipped; otherwise "dir" would be taken for the drive letter.
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string option = LowerAscii(words[i]);
      if (option == "-u") {
        unmount = true;
      } else if (!option.empty() && option[0] == '-') {
        // Options that take a value: their value is no folder.
        if (option == "-t" || option == "-label" || option == "-freesize" || option == "-size" ||
            option == "-usecd" || option == "-ioctl_dio" || option == "-z")
          ++i;
      } else {
        plain.push_back(words[i]);
      }
    }
    if (plain.empty() || plain[0].size() != 1 || !IsAsciiLetter(plain[0][0])) {
      conf.problems.push_back(where + ": a mount line without a drive letter; not read");
      continue;
    }
    // Stored in upper case, so "mount c" and "mount -u C" mean the same drive.
    const char letter = UpperAscii(plain[0])[0];
    auto same = [letter](const DriveMapping& d) { return d.letter == letter; };
    // Comes before the folder test, since an unmount line needs only the letter. Removing a drive
    // that is not mapped changes nothing.
    if (unmount) {
      conf.drives.erase(std::remove_if(conf.drives.begin(), conf.drives.end(), same),
                        conf.drives.end());
      continue;
    }
    if (plain.size() < 2) {
      conf.problems.push_back(where + ": drive " + std::string(1, letter) +
                              ": is mounted without a folder; not read");
      continue;
    }
    const std::string host = MountFolder(plain[1], home, folder);
    if (const std::string problem = DriveFolderProblem(host); !problem.empty()) {
      conf.problems.push_back(where + ": drive " + std::string(1, letter) + ": folder " + problem +
                              "; not read");
      continue;
    }
    // A later mount replaces an earlier one, so a letter appears at most once. This comes after
    // the folder was accepted, so a refused line leaves the earlier mapping in place.
    conf.drives.erase(std::remove_if(conf.drives.begin(), conf.drives.end(), same),
                      conf.drives.end());
    conf.drives.push_back(DriveMapping{letter, host});
  }
  // With each letter held once, sorting by letter gives one fixed order, whatever the order of the
  // mount lines.
  std::sort(conf.drives.begin(), conf.drives.end(),
            [](const DriveMapping& a, const DriveMapping& b) { return a.letter < b.letter; });
  return conf;
}

std::string DriveMapText(const std::vector<DriveMapping>& drives) {
  std::string text;
  for (const DriveMapping& d : drives) {
    if (!text.empty()) text += ";";
    // Gives "C=/srv/c;D=/srv/d". Folders are written unescaped, so they must be free of
    // semicolons, which DriveFolderProblem sees to for those from ParseDosboxConf.
    text += std::string(1, d.letter) + "=" + d.host_root;
  }
  return text;
}

}  // namespace zelmor::setup

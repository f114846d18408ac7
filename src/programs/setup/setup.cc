// zelmor-setup's writing half: the request checked, PCBoard.dat read, the package's files made
// in the home directory, old ones kept aside when they are replaced, and the lines that run a
// pass printed.
#include "programs/setup/setup.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "host/host_write.h"
#include "host/schedule_text.h"
#include "programs/setup/choices.h"
#include "programs/setup/dosbox_conf.h"
#include "support/strings.h"
#include "text/ascii.h"
#include "text/cp437.h"

namespace zelmor::setup {

namespace fs = std::filesystem;

namespace {

std::string WithoutBackslash(std::string path) {
  while (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':') path.pop_back();
  return path;
}

// A path that does not resolve counts as a missing directory, and so does one whose state cannot
// be read, because the error code is dropped.
bool HostDirectoryExists(FileSystem& files, const std::string& dos_path) {
  std::string host;
  if (files.Resolve(WithoutBackslash(dos_path), &host)) return false;
  std::error_code error;
  return fs::is_directory(host, error);
}

// What PCBoard.dat says, as a pass reads it: its host path, line 29 and whether the file has
// the 100 lines a pass reads.
struct PCBoardDat {
  // Used in messages only; it can stay empty when the path does not resolve.
  std::string host;
  std::string users;
  // Counts the lines read and stops at 100, so 100 means "at least 100".
  int lines = 0;
  DosError error;
};

PCBoardDat ReadPCBoardDat(FileSystem& files, const std::string& pcboard_directory) {
  PCBoardDat dat;
  const std::string path = pcboard_directory + "\\PCBOARD.DAT";
  // The result is ignored on purpose: Open below reports the failure, and resolving first gives
  // the message a host path even when opening fails.
  files.Resolve(path, &dat.host);
  std::unique_ptr<File> file;
  dat.error = files.Open(path, OpenMode::kInput, Access::kRead, &file);
  if (dat.error) return dat;
  for (dat.lines = 0; dat.lines < 100; ++dat.lines) {
    std::string line;
    if (DosError e = file->ReadLine(&line)) break;
    if (dat.lines == 28) dat.users = TrimBlanks(line);
  }
  file->Close();
  return dat;
}

std::string Shown(const std::string& dos_path, const std::string& host) {
  return Cp437TextToUtf8(dos_path) + (host.empty() ? "" : " (" + host + ")");
}

}  // namespace

// The order is a contract with WritePackage, which pairs these names by index with its contents
// array and takes the notice text's name from index 3. The notice's name is a choice, so it is not
// fixed here.
std::vector<std::string> PackageFileNames(const PackageChoices& choices) {
  return {"Quorvan.opt", "Quorvan.cfg", "Quorvan.dat", TrimBlanks(choices.notice_text_file),
          "RULES.TXT"};
}

// Changes the request as it goes, so after a false return it holds a mix of answers and old values
// and must not be written. Without an ask function the request stays as it is.
bool AskChoices(const AskFn& ask, SetupRequest* r, std::string* problem) {
  if (!ask) return true;
  auto text = [&](const std::string& question, std::string* value) {
    *value = TrimBlanks(ask(question, *value));
  };
  // A bad answer leaves *value alone and puts the question into *problem, so the sysop can see
  // which one it was.
  auto on_off = [&](const std::string& question, bool* value) {
    const std::string answer = ask(question, *value ? "on" : "off");
    const std::optional<bool> parsed = ParseOnOff(answer);
    if (!parsed) *problem = question + ": \"" + answer + "\" is neither on nor off";
    if (parsed) *value = *parsed;
    return parsed.has_value();
  };
  // This question has to come first, because the defaults for the home directory and the bulletin
  // folder are built from its answer.
  text("The PCBoard directory (the folder of PCBOARD.DAT, a DOS path)", &r->pcboard_directory);
  r->pcboard_directory = UpperAscii(r->pcboard_directory);
  // With D:\PCB and no --home the default offered is D:\QUORVAN\. The answer is stored even when
  // it is the default, so from here on the request names its home directory itself.
  std::string home = HomeDirectoryOf(*r);
  text("The package's home directory for Zelmor (a DOS path)", &home);
  r->home_directory = home;
  // The chain stops at the first bad answer, so no further question is asked and *problem keeps
  // that answer's message.
  if (!on_off("Send each downgraded user a notice through Txt2Msg", &r->choices.notices) ||
      !on_off("Set a downgraded user's upload and download counts to 0", &r->choices.count_reset) ||
      !on_off("Sound a tone on the screen's stops", &r->choices.sound))
    return false;
  std::string bulletin = r->bulletin_given ? r->choices.bulletin_directory
                                           : WithoutBackslash(r->pcboard_directory) + "\\GEN\\";
  const std::string default_bulletin = bulletin;
  text("The folder of the bulletin Zelmor.BLT (a DOS path ending in \\)", &bulletin);
  // Accepting the default leaves bulletin_given false. WritePackage then still looks whether GEN
  // exists and falls back to the PCBoard directory, which a folder marked as given would prevent.
  if (bulletin != default_bulletin) r->bulletin_given = true;
  if (r->bulletin_given) {
    r->choices.bulletin_directory = UpperAscii(bulletin);
    if (r->choices.bulletin_directory.back() != '\\') r->choices.bulletin_directory += '\\';
  }
  const std::string lines = ask("The most lines the bulletin keeps before it starts anew",
                                std::to_string(r->choices.bulletin_max_lines));
  char* after = nullptr;
  const long n = std::strtol(lines.c_str(), &after, 10);
  // The test of *after refuses "400x", and the test for an empty line is needed because strtol
  // stops at its end without complaint. A number too large for long comes back as the largest long
  // and fails the upper limit.
  if (lines.empty() || *after != '\0' || n < 1 || n > 32767) {
    *problem = "the bulletin's line limit \"" + lines + "\" is no number from 1 to 32767";
    return false;
  }
  r->choices.bulletin_max_lines = static_cast<int16_t>(n);
  // Enter sends the default back through ParseRules, so RulesText has to write a form that
  // ParseRules can read.
  const std::string rules =
      ask("The starter rules (Sec:NewSec:MaxDownloads, separated by blanks)", RulesText(r->rules));
  const auto parsed = ParseRules(rules);
  if (!parsed) {
    *problem = "the rules \"" + rules + "\" are not written Sec:NewSec:MaxDownloads";
    return false;
  }
  r->rules = *parsed;
  return true;
}

// Both ways out give upper case and a closing backslash, which callers rely on when they append a
// file name directly. "d:\zel" becomes D:\ZEL\; with none given, the PCBoard directory d:\pcb
// leads to D:\QUORVAN\, and a path without a drive letter to C:\QUORVAN\.
std::string HomeDirectoryOf(const SetupRequest& request) {
  if (!request.home_directory.empty()) {
    std::string home = UpperAscii(request.home_directory);
    return home.back() == '\\' ? home : home + "\\";
  }
  const std::string& pcb = request.pcboard_directory;
  const std::string drive = pcb.size() >= 2 && pcb[1] == ':' ? pcb.substr(0, 2) : "C:";
  return UpperAscii(drive) + "\\QUORVAN\\";
}

// WritePackage calls this before it touches the file system. The order matters within it too: the
// length tests come before the characters are indexed.
std::string RequestProblem(const SetupRequest& r) {
  const std::string home = HomeDirectoryOf(r);
  if (r.drives.empty())
    return "no drive is mapped: give --drives (as QUORVAN_DRIVES) or --dosbox-conf";
  // The shortest path that passes is a drive root such as C:\, three characters long.
  if (r.pcboard_directory.size() < 3 || r.pcboard_directory[1] != ':' ||
      r.pcboard_directory[2] != '\\')
    return "the PCBoard directory " + r.pcboard_directory +
           " is no DOS path with a drive (for example C:\\PCB)";
  if (r.pcboard_directory.size() > 50)
    return "the PCBoard directory is longer than the 50 characters Quorvan.cfg holds";
  if (home.size() < 3 || home[1] != ':' || home[2] != '\\')
    return "the home directory " + home + " is no DOS path with a drive (for example C:\\QUORVAN)";
  if (home.find(';') != std::string::npos)
    return "the home directory holds \";\", which QUORVAN cannot carry";
  if (r.choices.bulletin_directory.size() > 50)
    return "the bulletin folder is longer than the 50 characters Quorvan.opt holds";
  if (r.choices.bulletin_max_lines < 1) return "the bulletin's line limit must be 1 or more";
  if (r.rules.empty()) return "no rule for the starter rule file";
  for (const std::string& text : {r.pcboard_directory, home, r.choices.bulletin_directory}) {
    for (char ch : text) {
      // The cast matters where char is signed: a code page 437 letter such as 0x81 would be -127
      // there and be refused as a control character.
      if (static_cast<unsigned char>(ch) < 0x20 || ch == '"')
        return "a path holds a control character or a double quote";
    }
  }
  return "";
}

// Everything that can be checked is checked before an existing file is moved: the request, the
// board, the folders and each target name. Only then are old files set aside and new ones created,
// so a refusal up to that point leaves the package files as they were.
int WritePackage(const SetupRequest& request, FileSystem& files,
                 const std::function<void(const std::string&)>& out,
                 const std::function<void(const std::string&)>& err) {
  if (const std::string problem = RequestProblem(request); !problem.empty()) {
    err("zelmor-setup: " + problem);
    return 1;
  }
  // The request is const, so the directory is normalized in a copy; from here on r is used, not
  // request.
  SetupRequest r = request;
  r.pcboard_directory = WithoutBackslash(UpperAscii(r.pcboard_directory));
  const std::string home = HomeDirectoryOf(r);

  // The board must be one a pass can work on before anything is written for it.
  const PCBoardDat dat = ReadPCBoardDat(files, r.pcboard_directory);
  if (dat.error) {
    err("zelmor-setup: no PCBoard.dat at " +
        Shown(r.pcboard_directory + "\\PCBOARD.DAT", dat.host) + " (" + Why(dat.error) +
        "): give the PCBoard directory with --pcboard, and the drives with --drives or "
        "--dosbox-conf");
    return 1;
  }
  if (dat.lines < 100) {
    err("zelmor-setup: " + Shown(r.pcboard_directory + "\\PCBOARD.DAT", dat.host) + " has " +
        std::to_string(dat.lines) +
        " lines, a pass reads 100: is it PCBoard's own configuration file?");
    return 1;
  }
  if (dat.users.empty() || !files.CanOpenForReading(dat.users)) {
    std::string host;
    if (!dat.users.empty()) files.Resolve(dat.users, &host);
    err("zelmor-setup: line 29 of PCBOARD.DAT names the users file " +
        Shown(dat.users.empty() ? "(an empty line)" : dat.users, host) +
        ", which cannot be read: map the drive it lies on");
    return 1;
  }
  if (!r.bulletin_given) {
    r.choices.bulletin_directory = HostDirectoryExists(files, r.pcboard_directory + "\\GEN")
                                       ? r.pcboard_directory + "\\GEN\\"
                                       : r.pcboard_directory + "\\";
  }
  // The folder chosen just above passes through this test as well as one the sysop gave.
  if (!HostDirectoryExists(files, r.choices.bulletin_directory)) {
    err("zelmor-setup: the bulletin folder " + r.choices.bulletin_directory +
        " does not exist: make it, or give another with --bulletin-folder");
    return 1;
  }

  // The home directory, made when it is missing (its parent must be there).
  std::string home_host;
  if (DosError e = files.Resolve(WithoutBackslash(home), &home_host)) {
    err("zelmor-setup: the home directory " + home + " cannot be reached (" + Why(e) +
        "): make its parent folder first");
    return 1;
  }
  std::error_code error;
  if (!fs::is_directory(home_host, error)) {
    // symlink_status looks at the link itself, so a dangling link or a plain file is found here
    // and not built over. In that case error is clear and the message says something else is in
    // the place; when create_directory fails, error holds the reason. It makes one level only, so
    // the parent must exist.
    if (fs::exists(fs::symlink_status(home_host, error)) ||
        !fs::create_directory(home_host, error)) {
      err("zelmor-setup: cannot make the home directory " + Shown(home, home_host) +
          (error ? ": " + error.message() : ": something else is in its place"));
      return 1;
    }
  }

  // One file to write, with its host path and full contents ready before the first change on disk.
  struct Planned {
    std::string name, host, bytes;
    bool exists = false;
  };
  std::vector<Planned> planned;
  const std::vector<std::string> names = PackageFileNames(r.choices);
  // Must stay in the order of PackageFileNames: options, run configuration, catalog, notice text,
  // rules. The loop below pairs the two by index.
  const std::string contents[] = {PackageOptionsBytes(r.choices),
                                  PackageRunConfigBytes(r.pcboard_directory), PackageCatalogBytes(),
                                  PackageNoticeTextBytes(), RuleFileBytes(r.rules)};
  std::vector<std::string> in_the_way;
  for (size_t i = 0; i < names.size(); ++i) {
    Planned p{names[i], "", contents[i], false};
    if (DosError e = files.Resolve(home + p.name, &p.host)) {
      err("zelmor-setup: " + home + p.name + " cannot be reached (" + Why(e) + ")");
      return 1;
    }
    // A link in a file's place counts as a file: it is never written through.
    p.exists = fs::exists(fs::symlink_status(p.host, error));
    if (p.exists) in_the_way.push_back(p.name);
    planned.push_back(p);
  }
  // A single file in the way stops the whole set, so new files are not mixed with old ones unless
  // --force is given.
  if (!in_the_way.empty() && !r.force) {
    std::string list;
    for (const std::string& name : in_the_way) list += (list.empty() ? "" : ", ") + name;
    err("zelmor-setup: " + Shown(home, home_host) + " already holds " + list +
        "; nothing was written. Give --force to replace them (the old ones are kept).");
    return 1;
  }
  // Stays empty until a folder has been made; the search loop, the failure test and the closing
  // message all go by that.
  std::string kept_in;
  if (!in_the_way.empty()) {
    // The old files go, moved whole, into the first free SETUP.nnn folder of the home directory.
    std::string folder_host;
    // The number is filled to three digits, 7 giving SETUP.007, and the limit of 999 keeps 3 -
    // size from going below zero. A folder that exists is passed over and never reused, because a
    // rename into it could replace files kept earlier. A failed creation ends the search.
    for (int n = 1; n <= 999 && kept_in.empty(); ++n) {
      std::string number = std::to_string(n);
      number.insert(0, 3 - number.size(), '0');
      const std::string candidate = home_host + "/SETUP." + number;
      if (fs::exists(fs::symlink_status(candidate, error))) continue;
      if (!fs::create_directory(candidate, error)) break;
      folder_host = candidate;
      kept_in = home + "SETUP." + number;
    }
    if (kept_in.empty()) {
      err("zelmor-setup: no folder for the old files could be made in " + Shown(home, home_host) +
          "; nothing was written");
      return 1;
    }
    for (const Planned& p : planned) {
      if (!p.exists) continue;
      // The target lies inside the home directory, so this is a plain rename without copying. A
      // link is moved as a link and its target stays where it is.
      fs::rename(p.host, folder_host + "/" + fs::path(p.host).filename().string(), error);
      if (error) {
        err("zelmor-setup: cannot move " + p.host + " aside: " + error.message());
        return 1;
      }
    }
  }
  for (const Planned& p : planned) {
    // The return value is 0 or an errno number, which strerror turns into text. The names are free
    // by now, because the files that held them were moved above.
    if (int e = CreateNewHostFile(p.host.c_str(), p.bytes)) {
      err("zelmor-setup: cannot write " + p.host + ": " + std::strerror(e));
      return 1;
    }
  }

  out("Wrote the package's files in " + Shown(home, home_host) + ":");
  if (!kept_in.empty()) out("  (the files they replace are kept in " + kept_in + ")");
  out("  Quorvan.opt  " + ChoicesSummary(r.choices));
  out("  Quorvan.cfg  the PCBoard directory " + r.pcboard_directory);
  out("  Quorvan.dat  the screen texts");
  const std::string& notice = planned[3].name;
  // Pads the name to the 13 columns of the fixed lines around it: NOTICE.TXT has 10 characters and
  // gets 3 blanks. A name of 12 or more gets one, so it never runs into the text.
  out("  " + notice + std::string(notice.size() < 12 ? 13 - notice.size() : 1, ' ') +
      "the text every notice carries");
  out("  RULES.TXT    " + RulesText(r.rules));

  // The board's folder: the root of the PCBoard directory's drive.
  std::string board;
  // The letter is compared in upper case, as r.pcboard_directory already is. For C:\PCB and the
  // map C=/srv/bbs/c the board's folder is /srv/bbs/c.
  for (const DriveMapping& d : r.drives)
    if (d.letter == UpperAscii(r.pcboard_directory[0])) board = d.host_root;
  std::string error_log;
  files.Resolve(r.pcboard_directory + "\\QUORVAN.ERR", &error_log);
  // The home directory goes in without its closing backslash, as C:\QUORVAN, while the board and
  // the error log are host paths. The same values feed the session lines and the schedule, so both
  // describe one environment.
  ScheduleRequest schedule{
      board, DriveMapText(r.drives), WithoutBackslash(home), "@RULES.TXT", error_log, r.account};
  out("Every pass, and the programs below, need this environment (a shell's lines):");
  for (const std::string& line : SessionLines(schedule)) out("  " + line);
  out("Then check the board and try the rules, which changes nothing:");
  out("  zelmor-setup --check");
  out("  zelmor-preview @RULES.TXT");
  for (const std::string& line : ScheduleLines(schedule)) out(line);
  return 0;
}

}  // namespace zelmor::setup

// zelmor-setup's entry point: the command line (CLI11), the drive map from the flags or a
// DOSBox-X configuration, questions on a terminal, then the package's files written or the
// board checked.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_environment.h"
#include "platform/host_file_system.h"
#include "platform/host_platform.h"
#include "programs/setup/board_check.h"
#include "programs/setup/choices.h"
#include "programs/setup/dosbox_conf.h"
#include "programs/setup/setup.h"
#include "support/standard_options.h"
#include "text/ascii.h"

namespace {

namespace fs = std::filesystem;
using namespace zelmor;
using namespace zelmor::setup;

// AnswerStandardOption prints this text, since CLI11's own help is switched off in main. Nothing
// ties it to the options registered there, so a new option, a changed default (C:\PCB, 400, off,
// on, off) or a changed exit code has to be edited here as well. The default 20:10:50 comes from
// SetupRequest's initializer.
constexpr const char* kHelp =
    "Usage: zelmor-setup [--drives MAP | --dosbox-conf FILE] [--pcboard DIR] [--home DIR]\n"
    "                    [--notices on|off] [--count-reset on|off] [--sound on|off]\n"
    "                    [--bulletin-folder DIR] [--bulletin-lines N] [--rules RULES]\n"
    "                    [--account NAME] [--force] [--no-questions]\n"
    "       zelmor-setup --check [--drives MAP | --dosbox-conf FILE] [--home DIR]\n"
    "       zelmor-setup --help | --version\n"
    "\n"
    "Writes the package's files for Zelmor into the home directory of a board (Quorvan.opt,\n"
    "Quorvan.cfg, Quorvan.dat, the notice text NOTICE.TXT and a starter RULES.TXT), after\n"
    "reading the board's PCBOARD.DAT, and prints the environment, the cron line and the\n"
    "systemd lines that run a pass. A package file already there is never replaced without\n"
    "--force, and then the old ones are kept in a SETUP.nnn folder beside them. On a terminal\n"
    "it asks for every choice not given, with the flag's value as the default; otherwise it\n"
    "takes the flags alone and never waits.\n"
    "\n"
    "  --drives MAP          the drive map, written as QUORVAN_DRIVES (C=/srv/bbs/c;D=/mnt/x);\n"
    "                        default: QUORVAN_DRIVES\n"
    "  --dosbox-conf FILE    the DOSBox-X configuration of the board's nodes: the drive map\n"
    "                        from its mount lines, and with --check its [dos] settings\n"
    "  --pcboard DIR         the PCBoard directory, the folder of PCBOARD.DAT (default C:\\PCB)\n"
    "  --home DIR            the package's home directory (default QUORVAN on the PCBoard\n"
    "                        directory's drive, C:\\QUORVAN); with --check, instead of QUORVAN\n"
    "  --notices on|off      send each downgraded user a notice through Txt2Msg (default off)\n"
    "  --count-reset on|off  set a downgraded user's counts to 0 (default on)\n"
    "  --sound on|off        sound a tone on the screen's stops (default off)\n"
    "  --bulletin-folder DIR the folder of Zelmor.BLT (default: the PCBoard directory's GEN\n"
    "                        folder when there is one, else the PCBoard directory)\n"
    "  --bulletin-lines N    the most lines the bulletin keeps before it starts anew (400)\n"
    "  --rules RULES         the starter rules, Sec:NewSec:MaxDownloads separated by blanks\n"
    "                        or commas (default 20:10:50)\n"
    "  --account NAME        the account the printed schedule runs passes as\n"
    "  --force               replace the package's files that are there (kept in SETUP.nnn)\n"
    "  --no-questions        ask nothing, even on a terminal\n"
    "  --check               change nothing: one line per finding (ok, WARN, STOP) with what to\n"
    "                        do, for the current folder and environment a pass would have\n"
    "\n"
    "Exit code: 0 done (with --check: nothing found would stop a pass); 1 nothing written (a\n"
    "file in the way, a board that is not one), or with --check a finding that stops a pass;\n"
    "2 a usage error. See zelmor-setup(1).\n";

// Out and Err have the shape WritePackage expects for its two line callbacks, and Err also serves
// as the file system's diagnostic.
void Out(const std::string& line) { WriteHostLine(STDOUT_FILENO, line); }
void Err(const std::string& line) { WriteHostLine(STDERR_FILENO, line); }

// The error_code overload reports a failure instead of throwing; a folder that cannot be read
// comes back as "", for which DriveHolding finds no drive with an absolute root.
std::string CurrentFolder() {
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  return error ? std::string() : cwd.string();
}

// The drive whose root holds folder, or 0.
char DriveHolding(const std::vector<DriveMapping>& drives, const std::string& folder) {
  // The comparison is on path components, not on text: /srv/bbs/c/pcb against the root /srv/bbs/c
  // gives "pcb" and matches, while /srv/bbs/c2 gives "../c2" and does not. The root itself gives
  // "." and matches. When roots nest, the first drive in list order wins.
  for (const DriveMapping& d : drives) {
    const fs::path relative = fs::path(folder).lexically_relative(d.host_root);
    if (!relative.empty() && relative.begin()->string() != "..") return d.letter;
  }
  return 0;
}

// A question on the terminal: the default in brackets; an empty line or the end of input
// takes it.
std::string Ask(const std::string& question, const std::string& answer) {
  // The prompt ends without a newline, so it has to be flushed before the read or it could stay in
  // the buffer while the program waits.
  std::printf("%s [%s]: ", question.c_str(), answer.c_str());
  std::fflush(stdout);
  std::string line;
  // At the end of input the newline closes the open prompt line. The stream stays at its end, so
  // each later question takes its default as well.
  if (!std::getline(std::cin, line)) {
    std::printf("\n");
    return answer;
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  // Trailing blanks are already cut, so a line of spaces counts as empty and takes the default.
  // Leading blanks are still there; AskChoices trims them for its path questions.
  return line.empty() ? answer : line;
}

// Gives false, with *conf untouched, when the file cannot be opened. Lines the parser does not
// take are no failure here: they come back in conf->problems.
bool ReadConf(const std::string& path, DosboxConf* conf) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  const char* home = std::getenv("HOME");
  // The path is made absolute before its parent is taken. A bare "dosbox.conf" has an empty
  // parent, but read from /home/bbs it becomes /home/bbs/dosbox.conf and relative mounts start at
  // /home/bbs.
  const std::string folder = fs::absolute(fs::path(path)).parent_path().string();
  *conf = ParseDosboxConf(text.str(), home != nullptr ? home : "", folder);
  return true;
}

}  // namespace

// The steps depend on their order: standard options, the command line, the drive map, then the map
// put into the environment, and only then the check or the writing. Usage errors found here end
// with 2; the later codes come from CheckExitCode or WritePackage.
int main(int argc, char** argv, char** envp) {
  const StandardOption option = FindStandardOption(argc, argv);
  if (option != StandardOption::kNone) return AnswerStandardOption(option, "zelmor-setup", kHelp);

  CLI::App app("zelmor-setup", "zelmor-setup");
  app.set_help_flag();  // --help is answered above, with the text of the man page
  std::string drives_text, dosbox_path, pcboard = "C:\\PCB", home, notices = "off",
                                        count_reset = "on", sound = "off", bulletin, rules_text,
                                        account;
  int bulletin_lines = 400;
  bool force = false, no_questions = false, check = false;
  auto* drives_option = app.add_option("--drives", drives_text);
  auto* conf_option = app.add_option("--dosbox-conf", dosbox_path);
  // The two sources of the drive map shut each other out; given both, the code below would use the
  // configuration and drop the flag without a word.
  drives_option->excludes(conf_option);
  auto* pcboard_option = app.add_option("--pcboard", pcboard);
  app.add_option("--home", home);
  auto* notices_option = app.add_option("--notices", notices);
  auto* reset_option = app.add_option("--count-reset", count_reset);
  auto* sound_option = app.add_option("--sound", sound);
  auto* bulletin_option = app.add_option("--bulletin-folder", bulletin);
  // The range is what lets the value be narrowed to int16_t further down, whose largest value is
  // 32767.
  auto* lines_option =
      app.add_option("--bulletin-lines", bulletin_lines)->check(CLI::Range(1, 32767));
  auto* rules_option = app.add_option("--rules", rules_text);
  auto* account_option = app.add_option("--account", account);
  auto* force_option = app.add_flag("--force", force);
  app.add_flag("--no-questions", no_questions);
  auto* check_flag = app.add_flag("--check", check);
  // Options that only shape what is written are refused beside --check. --home, --drives,
  // --dosbox-conf and --no-questions stay allowed with it.
  for (CLI::Option* o : {pcboard_option, notices_option, reset_option, sound_option,
                         bulletin_option, lines_option, rules_option, account_option, force_option})
    check_flag->excludes(o);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    Err("zelmor-setup: " + std::string(e.what()) + " (zelmor-setup --help shows the options)");
    return 2;
  }

  // The drive map: the flag, the emulator's mount lines, or the environment's.
  std::vector<DriveMapping> drives;
  std::string drives_source;
  // Stays unset unless a configuration was read, which is how the board check can tell that there
  // are no [dos] settings to judge.
  std::optional<DosboxConf> conf;
  if (!dosbox_path.empty()) {
    DosboxConf read;
    if (!ReadConf(dosbox_path, &read)) {
      Err("zelmor-setup: cannot read the DOSBox-X configuration " + dosbox_path);
      return 2;
    }
    drives = read.drives;
    drives_source = "from the mount lines of " + dosbox_path;
    // Lines that were not taken are only reported, and the run goes on with the drives that were.
    // With --check nothing is printed here, because the findings are the output and conf hands the
    // problems on to CheckBoard.
    if (!check)
      for (const std::string& problem : read.problems)
        Err("zelmor-setup: " + dosbox_path + ": " + problem);
    conf = read;
  } else {
    const char* env = std::getenv("QUORVAN_DRIVES");
    // The flag wins over the environment, and an unset QUORVAN_DRIVES counts as an empty map.
    const std::string text = drives_text.empty() ? (env != nullptr ? env : "") : drives_text;
    drives_source = drives_text.empty() ? "QUORVAN_DRIVES" : "--drives";
    std::string problems;
    drives = ParseDriveMap(text, &problems);
    // ParseDriveMap returns its problems as one text with a line for each, so it is split to give
    // each line the program's name.
    if (!problems.empty()) {
      std::istringstream lines(problems);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) Err("zelmor-setup: " + line);
      // A faulty --drives is a usage error and ends the run. A faulty QUORVAN_DRIVES is only
      // reported; if no drive is left of it, the writing half stops later in RequestProblem.
      if (!drives_text.empty()) return 2;
    }
  }
  // The platform below reads the map and the home directory from the environment.
  SetProcessVariable("QUORVAN_DRIVES", DriveMapText(drives));
  // QUORVAN is replaced only when --home was given, so a plain --check looks at the home directory
  // the caller's own environment names.
  if (!home.empty()) SetProcessVariable("QUORVAN", home);

  if (check) {
    // An argument count of 1 passes on the program name alone, so that setup's own options are not
    // taken for the command tail of a pass.
    std::unique_ptr<HostPlatform> host = MakeHeadlessHostPlatform(1, argv, envp);
    CheckInput input;
    input.platform = host->Get();
    input.drives = drives;
    input.drives_source = drives_source;
    input.current_directory = CurrentFolder();
    input.current_drive = DriveHolding(drives, input.current_directory);
    input.dosbox = conf;
    input.dosbox_path = dosbox_path;
    const std::vector<Finding> findings = CheckBoard(input);
    for (const Finding& f : findings) Out(FindingLine(f));
    host->Restore();
    return CheckExitCode(findings);
  }

  SetupRequest request;
  request.drives = drives;
  // The PCBoard directory is put in upper case here, while the home directory goes on as typed
  // because HomeDirectoryOf does that for it.
  request.pcboard_directory = UpperAscii(pcboard);
  request.home_directory = home;
  request.force = force;
  request.account = account;
  // Each pair joins a flag's text to the choice it sets. The texts are checked even when questions
  // follow, since the parsed values become the defaults of those questions.
  for (auto [text, flag] : {std::pair{&notices, &request.choices.notices},
                            std::pair{&count_reset, &request.choices.count_reset},
                            std::pair{&sound, &request.choices.sound}}) {
    const std::optional<bool> value = ParseOnOff(*text);
    if (!value) {
      Err("zelmor-setup: \"" + *text + "\" is neither on nor off");
      return 2;
    }
    *flag = *value;
  }
  request.choices.bulletin_max_lines = static_cast<int16_t>(bulletin_lines);
  // The bulletin folder is kept with its closing backslash, so C:\PCB\GEN becomes C:\PCB\GEN\.
  // Setting bulletin_given stops WritePackage from choosing a folder itself.
  if (!bulletin.empty()) {
    request.choices.bulletin_directory = UpperAscii(bulletin);
    if (request.choices.bulletin_directory.back() != '\\')
      request.choices.bulletin_directory += '\\';
    request.bulletin_given = true;
  }
  // Without --rules the request keeps the rule it was built with, 20:10:50.
  if (!rules_text.empty()) {
    const auto rules = ParseRules(rules_text);
    if (!rules) {
      Err("zelmor-setup: --rules \"" + rules_text +
          "\": each rule is Sec:NewSec:MaxDownloads, levels 1 to 255, limits 0 to 32767");
      return 2;
    }
    request.rules = *rules;
  }
  // Both ends must be a terminal: with output redirected the question would not be seen, and with
  // input piped the data would be taken as answers.
  const bool terminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
  if (terminal && !no_questions) {
    std::string problem;
    // The request goes in with the flags' values and comes back with the answers in their place. A
    // bad answer ends the run before the file system is set up.
    if (!AskChoices(Ask, &request, &problem)) {
      Err("zelmor-setup: " + problem);
      return 2;
    }
  }
  if (!home.empty() && request.home_directory.empty()) request.home_directory = home;
  // WritePackage needs a file system with the same drive map as the request. Both come from
  // drives, which no question changes.
  HostFileSystem files(drives, CurrentFolder());
  files.SetDiagnostic(Err);
  return WritePackage(request, files, Out, Err);
}

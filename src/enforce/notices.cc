// The notice list and its guard, the Txt2Msg command line and its split into arguments, the
// name filter, the shell banner, and the posting of one notice per noted name.
#include "enforce/notices.h"

#include <optional>

#include "enforce/progress_pane.h"
#include "foundation/guard.h"
#include "support/strings.h"
#include "support/tones.h"

namespace zelmor {

namespace {

constexpr char kDoubleQuote = '"';
constexpr size_t kNameWidth = 25;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

void OpenListForAppending(Run& run) {
  OpenFile(run, handle::kNoticeList, kNoticeListPath, OpenMode::kAppend, Access::kReadWrite);
}

std::string Notices(size_t n) {
  return std::to_string(n) + (n == 1 ? " notice was" : " notices were");
}

std::string JoinedFolders(const std::vector<std::string>& folders) {
  std::string joined;
  for (const std::string& folder : folders) {
    if (!joined.empty()) joined += ", ";
    joined += folder;
  }
  return joined;
}

// A line for standard error (which cron mails and logs keep), since the screen and the exit code
// do not show it.
void Diagnostic(Run& run, const std::string& line) {
  if (run.platform.diagnostic) run.platform.diagnostic("Zelmor: " + line);
}

// Runs one notice. A program that is not there is reported as the command interpreter would,
// and the next name follows (false; *missing keeps the result for the line after the last
// notice); a start that fails ends the run, and `unsent` notices (this one included) with it.
bool RunNotice(Run& run, const std::vector<std::string>& argv, size_t unsent,
               std::optional<SpawnResult>* missing, bool* passed_over_told) {
  bool found = true;
  Guard(run, [&]() -> DosError {
    const SpawnResult result = run.platform.programs->Run(argv);
    // Once a run: files of the program's name that were not run, since another account could
    // have put them where they were found.
    if (!*passed_over_told && !result.passed_over.empty()) {
      *passed_over_told = true;
      for (const std::string& file : result.passed_over)
        Diagnostic(run, "not run as " + argv[0] + ": " + file + ".");
    }
    switch (result.kind) {
      case SpawnResult::Kind::kExited:
        return DosError::Ok();
      case SpawnResult::Kind::kNotFound:
        run.screen.Print("Bad command or file name", true);
        *missing = result;
        found = false;
        return DosError::Ok();
      case SpawnResult::Kind::kNoMemory:
      case SpawnResult::Kind::kFailed:
        break;
    }
    const int code =
        result.kind == SpawnResult::Kind::kNoMemory ? dos::kOutOfMemory : dos::kIllegalFunctionCall;
    const std::string program = result.program.empty() ? "" : " " + result.program;
    Diagnostic(run, argv[0] + program + " could not be started: " +
                        (result.reason.empty() ? "unknown reason" : result.reason) +
                        "; the run ends with error " + std::to_string(code) + " and " +
                        Notices(unsent) + " not sent.");
    return DosError::Of(code);
  });
  return found;
}

// After the last notice: how many found no program, and where it was looked for.
void ReportMissingProgram(Run& run, size_t not_sent, const std::optional<SpawnResult>& missing,
                          const std::string& program_name) {
  if (not_sent == 0 || !missing) return;
  std::string where =
      missing->searched.empty()
          ? missing->program + " could not be started: " + missing->reason
          : "no program " + program_name + " in " + JoinedFolders(missing->searched);
  Diagnostic(run, Notices(not_sent) + " not sent: " + where + ".");
}

}  // namespace

NoticeList::~NoticeList() {
  if (guard_ == nullptr) return;
  // Removed while still held, so no other pass can take the guard on the old file meanwhile.
  run_.platform.files->Delete(kNoticeGuardPath);
  guard_.reset();
}

void PrepareNoticeList(Run& run, NoticeList& list) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  CloseFile(run, handle::kNoticeList);
  if (list.guard_ == nullptr) {
    Guard(run,
          [&] { return run.platform.files->AcquireSharingGuard(kNoticeGuardPath, &list.guard_); });
  }
  OpenListForAppending(run);
  list.leftover_lines_ = 0;
  if (FileLength(run, handle::kNoticeList) > 0) {
    // Left over from an earlier run.
    CloseFile(run, handle::kNoticeList);
    DeleteIfExists(run, kNoticeListPath);
    OpenListForAppending(run);
    // A list that could not be deleted keeps its old names; they are not this pass's.
    if (FileLength(run, handle::kNoticeList) > 0) {
      CloseFile(run, handle::kNoticeList);
      list.leftover_lines_ = CountLines(run, handle::kNoticeList, kNoticeListPath);
      OpenListForAppending(run);
    }
  }
}

void AddNotice(Run& run, const std::string& user_name) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  WriteTextLine(run, handle::kNoticeList, KeptOnOneLine(user_name));
}

void PostNotices(Run& run, NoticeList& list, const NoticeOutcomeSink& outcome) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  ShowPostingNotices(run);

  CloseFile(run, handle::kNoticeList);
  const size_t count = CountLines(run, handle::kNoticeList, kNoticeListPath);
  std::vector<std::string> names;
  OpenFile(run, handle::kNoticeList, kNoticeListPath, OpenMode::kInput, Access::kRead);
  for (size_t i = 0; i < count; ++i) {
    std::string line = ReadLine(run, handle::kNoticeList);
    if (i >= list.leftover_lines_) names.push_back(std::move(line));
  }
  CloseFile(run, handle::kNoticeList);
  DeleteIfExists(run, kNoticeListPath);
  ClearNoticeBar(run);

  HideMouseCursor(run);
  const std::string notice_text_path =
      TrimBlanks(run.home_directory + run.options.NoticeTextFile());
  std::vector<std::string> posted;
  for (const std::string& line : names) {
    std::string name = TrimBlanks(std::string_view(line).substr(0, kNameWidth));
    if (NameMayBePosted(name)) {
      posted.push_back(std::move(name));
    } else if (outcome) {
      outcome(name, NoticeOutcome::kNameRefused);
    }
  }
  size_t not_found = 0;
  std::optional<SpawnResult> missing;  // the last start that found no program
  bool passed_over_told = false;
  std::vector<std::string> argv;
  for (size_t i = 0; i < posted.size(); ++i) {
    // Asked to stop: no more notices; the journal keeps the rest for zelmor-journal notices.
    EndIfStopRequested(run);
    argv = NoticeArguments(posted[i], notice_text_path);
    ShowShellBanner(run);
    run.platform.display->Refresh(true);
    const bool found = RunNotice(run, argv, posted.size() - i, &missing, &passed_over_told);
    if (!found) ++not_found;
    if (outcome)
      outcome(posted[i], found ? NoticeOutcome::kPosted : NoticeOutcome::kProgramMissing);
  }
  ReportMissingProgram(run, not_found, missing, argv.empty() ? std::string() : argv[0]);
}

bool PostNotice(Run& run, std::string_view name) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  const std::string notice_text_path =
      TrimBlanks(run.home_directory + run.options.NoticeTextFile());
  const std::vector<std::string> argv = NoticeArguments(std::string(name), notice_text_path);
  std::optional<SpawnResult> missing;
  bool passed_over_told = false;
  const bool found = RunNotice(run, argv, 1, &missing, &passed_over_told);
  if (!found) ReportMissingProgram(run, 1, missing, argv[0]);
  return found;
}

std::string NoticeCommandLine(std::string_view name, std::string_view notice_text_path) {
  const std::string q(1, kDoubleQuote);
  return "Txt2Msg " + std::string("-nilr") + " 0 " + q + "-fSYSOP" + q + " " + q +
         "-sSecurity Level" + q + " " + q + "-t" + std::string(name) + q + " " +
         std::string(notice_text_path);
}

std::vector<std::string> NoticeArguments(std::string_view name, std::string_view notice_text_path) {
  std::vector<std::string> argv = {
      "Txt2Msg", "-nilr", "0", "-fSYSOP", "-sSecurity Level", "-t" + std::string(name)};
  // With no home directory and no notice text file the command line ends after the name.
  if (!notice_text_path.empty()) argv.emplace_back(notice_text_path);
  return argv;
}

std::vector<std::string> SplitCommandTail(std::string_view line) {
  std::vector<std::string> arguments;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string argument;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (c == kDoubleQuote) {
        quoted = !quoted;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        argument += c;
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

bool NameMayBePosted(std::string_view trimmed_name) {
  if (trimmed_name.empty()) return false;
  for (unsigned char c : trimmed_name) {
    if (c == '<' || c == '>' || c == '|' || c == '"' || c == '%' || IsControl(c)) return false;
  }
  return true;
}

void ShowShellBanner(Run& run) {
  Screen& screen = run.screen;
  screen.SetColor(15, 0);
  screen.Clear();
  const std::string blanks32(32, ' ');
  const std::string blanks34(34, ' ');
  screen.Print("\xD5" + std::string(76, '\xCD') + "\xB8", true);
  screen.Print("\xB3" + blanks32 + "Quorvandix" + blanks34 + "\xB3", true);
  screen.Print("\xB3" + blanks32 + "DOS  Shell" + blanks34 + "\xB3", true);
  screen.Print("\xD4" + std::string(76, '\xCD') + "\xBE", true);
  screen.SetColor(15, 0);
}

}  // namespace zelmor

// The downgrade notices: the NoticeList "Tmp.dat" in the current directory, filled during the
// walk on handle 3, then turned into one Txt2Msg run per noted name after it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/run_state.h"
#include "host/files.h"

namespace zelmor {

inline constexpr const char* kNoticeListPath = "Tmp.dat";
// The companion that holds the sharing guard for the length of a pass, so that a second pass
// in the same directory waits (error 70, the retry policy) instead of mixing its names into
// this one's list. The guard is not kept on Tmp.dat itself, because the list is deleted and
// made anew during the pass, and a guard on a deleted file protects nothing.
inline constexpr const char* kNoticeGuardPath = "Tmp.lck";

// What became of one name of the list once the walk was over.
enum class NoticeOutcome {
  kPosted,          // Txt2Msg was run with it
  kNameRefused,     // a name no notice is posted for (NameMayBePosted)
  kProgramMissing,  // there was no Txt2Msg to run
};
// Told the trimmed name and its outcome: the refused names first, then each posting in turn.
using NoticeOutcomeSink = std::function<void(const std::string& name, NoticeOutcome outcome)>;

// The NoticeList of one pass: the guard, and the lines of an earlier run that could not be
// removed (they are never posted by this pass).
class NoticeList {
 public:
  explicit NoticeList(Run& run) : run_(run) {}
  // Deletes the companion while still holding it, then lets the guard go.
  ~NoticeList();
  NoticeList(const NoticeList&) = delete;
  NoticeList& operator=(const NoticeList&) = delete;

  bool guarded() const { return guard_ != nullptr; }
  size_t leftover_lines() const { return leftover_lines_; }

 private:
  friend void PrepareNoticeList(Run& run, NoticeList& list);
  friend void PostNotices(Run& run, NoticeList& list, const NoticeOutcomeSink& outcome);
  Run& run_;
  std::unique_ptr<SharingGuard> guard_;
  size_t leftover_lines_ = 0;
};

// Takes the guard, then leaves handle 3 open for appending on an empty "Tmp.dat".
void PrepareNoticeList(Run& run, NoticeList& list);
// Appends the 25-character name as stored as a line, KeptOnOneLine: the DEL that stands for a
// line-breaking byte is a control character, so the name is still refused a notice.
void AddNotice(Run& run, const std::string& user_name);
// Reads the names back, deletes the list, and runs Txt2Msg once per name that may be posted.
// A start that fails ends the run; the outcome of every name before it has been told.
void PostNotices(Run& run, NoticeList& list, const NoticeOutcomeSink& outcome = {});
// Runs Txt2Msg for one trimmed name that may be posted, with the options' notice text file;
// false when there was no Txt2Msg to run (the notice is not sent). A start that fails ends the
// run.
bool PostNotice(Run& run, std::string_view name);

// The command line of one notice, as the command interpreter would be given it.
std::string NoticeCommandLine(std::string_view name, std::string_view notice_text_path);
// Splits a command line as a DOS program's start-up splits its command tail: blanks separate,
// double quotes group and are removed.
std::vector<std::string> SplitCommandTail(std::string_view line);
// The argument vector Txt2Msg is started with: SplitCommandTail(NoticeCommandLine(...)) for a
// name that may be posted, except that the notice text's path is one argument as it stands
// (a blank or a double quote in the options' file name, or a blank in a host home folder,
// would otherwise split it or add arguments of the file's choosing); an empty path adds none.
std::vector<std::string> NoticeArguments(std::string_view name, std::string_view notice_text_path);
// False for a trimmed name that holds a character of the command interpreter's own syntax
// (< > | " %) or a control character, and for an empty name: no notice is posted for it.
bool NameMayBePosted(std::string_view trimmed_name);
// Prints the four lines of the shell banner on a cleared screen.
void ShowShellBanner(Run& run);

}  // namespace zelmor

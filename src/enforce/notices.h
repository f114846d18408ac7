// The downgrade notices: the NoticeList "Tmp.dat" in the current directory, filled during the
// walk on handle 3, then turned into one Txt2Msg run per noted name after it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/run_state.h"
#include "platform/files.h"

namespace zelmor {

inline constexpr const char* kNoticeListPath = "Tmp.dat";
// The companion that holds the sharing guard for the length of a pass, so that a second pass
// in the same directory waits (error 70, the retry policy) instead of mixing its names into
// this one's list. The guard is not kept on Tmp.dat itself, because the list is deleted and
// made anew during the pass, and a guard on a deleted file protects nothing.
inline constexpr const char* kNoticeGuardPath = "Tmp.lck";

// Told of each of this pass's names (numbered from 1) once its notice was posted, or that it
// was refused because the name may not be posted; a notice that found no Txt2Msg is not told.
using NoticeDone = std::function<void(uint32_t number, bool posted)>;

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
  friend void PostNotices(Run& run, NoticeList& list, const NoticeDone& done);
  Run& run_;
  std::unique_ptr<SharingGuard> guard_;
  size_t leftover_lines_ = 0;
};

// Takes the guard, then leaves handle 3 open for appending on an empty "Tmp.dat".
void PrepareNoticeList(Run& run, NoticeList& list);
// Appends the 25-character name as stored as a line. Bytes that would break the list's lines
// (CR, LF, the end-of-file mark) are written as DEL, a control character like them, so the
// name stays one line and is still refused a notice.
void AddNotice(Run& run, const std::string& user_name);
// Reads the names back, deletes the list, and runs Txt2Msg once per name that may be posted.
void PostNotices(Run& run, NoticeList& list, const NoticeDone& done = nullptr);
// Runs Txt2Msg for one trimmed name that may be posted, with the options' notice text file;
// false when no Txt2Msg was found (the notice is not sent).
bool PostNotice(Run& run, std::string_view name);

// The command line of one notice, exactly as Txt2Msg is given it.
std::string NoticeCommandLine(std::string_view name, std::string_view notice_text_path);
// Splits a command line as a DOS program's start-up splits its command tail: blanks separate,
// double quotes group and are removed.
std::vector<std::string> SplitCommandTail(std::string_view line);
// False for a trimmed name that holds a character of the command interpreter's own syntax
// (< > | " %) or a control character, and for an empty name: no notice is posted for it.
bool NameMayBePosted(std::string_view trimmed_name);
// Prints the four lines of the shell banner on a cleared screen.
void ShowShellBanner(Run& run);

}  // namespace zelmor

// zelmor-journal: the passes kept in the journal folder listed, one shown (as text or JSON),
// undone, or its unposted notices posted. Undo and notices act on the board as the pass does:
// the same drive map, home directory, record lock, retry policy and error handler.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zelmor {

// Exit codes of zelmor-journal besides the DOS error numbers that end a run in the ErrorBox.
namespace journal_exit {
inline constexpr int kDone = 0;
inline constexpr int kLeftAlone = 1;  // done, but records changed since were left alone
inline constexpr int kUsage = 2;
inline constexpr int kNoJournal = 3;
inline constexpr int kRefused = 4;  // damaged, foreign, another users file, in use, untrusted
inline constexpr int kStopped = 8;  // not configured, or the retries were used up
}  // namespace journal_exit

using ToolSink = std::function<void(const std::string& line)>;
// Asks the operator a yes-or-no question on the terminal; true only for a yes. Empty where
// there is no terminal to ask on.
using ToolAsk = std::function<bool(const std::string& question)>;

// One run of zelmor-journal with its arguments (after the program name): lines for the
// operator go to out, refusals and problems to err (each as one line). --help and --version
// are printed on standard output.
int RunJournalTool(const Platform& platform, const std::vector<std::string>& args,
                   const ToolSink& out, const ToolSink& err, const ToolAsk& ask = ToolAsk());

}  // namespace zelmor

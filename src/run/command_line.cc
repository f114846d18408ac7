// The command line: the CommandTail into three RuleFields or the usage outcome, and the usage
// screen.
#include "run/command_line.h"

#include <array>
#include <cstdio>
#include <string>

#include "config/catalog.h"
#include "support/strings.h"
#include "support/tones.h"
#include "text/ascii.h"
#include "text/cp437.h"

namespace zelmor {

// Turns the text after the program name into a rule, or into the decision to show the usage
// screen. ReadTailOptions needs no Run: it sorts the argument words into options and the rest.
// ReadCommandLine takes its text from CommandTail, which asks the environment afresh at each call,
// and splits it at the colons. When it returns false, the caller goes on to ShowUsage.
std::string CommandTail(Run& run) {
  std::string tail = run.platform.environment->CommandTail();
  size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  tail.erase(0, start);
  return UpperAscii(tail);
}

namespace {

bool IsOptionWord(std::string_view word) {
  // A lone "-" is too short to be an option and stays with the rule text.
  if (word.size() < 2 || word[0] != '-') return false;
  const char next = UpperAscii(word[1]);
  return word[1] == '-' || (next >= 'A' && next <= 'Z');
}

// The words after the rule's last colon are read into its MaxDownloads, blanks skipped, as the
// DOS program read its command line: "20:10:50 1" moves users from 501 downloads on.
void WarnOfWordsAfterTheRule(Run& run, const RuleFields& fields) {
  const std::string& last = fields.texts[2];
  if (fields.NamesRuleFile() || last.find(' ') == std::string::npos) return;
  if (!run.platform.diagnostic) return;
  char value[32];
  // Six significant digits at most, so the text fits the buffer: 501 prints as "501", 1234567 as
  // "1.23457e+06".
  std::snprintf(value, sizeof value, "%g", fields.values[2]);
  run.platform.diagnostic(
      "Zelmor: warning: the words after the rule are read into it, as DOS "
      "reads a command line: MaxDownloads \"" +
      Cp437TextToUtf8(last) + "\" reads as " + value + ".");
}

}  // namespace

TailOptions ReadTailOptions(const std::vector<std::string>& args) {
  TailOptions options;
  for (const std::string& arg : args) {
    size_t start = 0;
    while (start < arg.size()) {
      size_t end = arg.find(' ', start);
      if (end == std::string::npos) end = arg.size();
      const std::string_view word = std::string_view(arg).substr(start, end - start);
      // Past the last word this exceeds the size and ends the loop; a doubled blank gives an empty
      // word, skipped below.
      start = end + 1;
      if (word.empty()) continue;
      if (!IsOptionWord(word)) {
        // Words join across arguments, and a removed option leaves no gap: "20:10:50 -n 1" gives
        // "20:10:50 1".
        if (!options.rest.empty()) options.rest += ' ';
        options.rest += word;
      } else if (word == "--help" || word == "-h") {
        options.help = true;
      } else if (word == "--version" || word == "-V") {
        options.version = true;
      } else if (word == "--dry-run" || word == "-n") {
        options.dry_run = true;
      } else if (options.refused.empty()) {
        // Names match by exact case, so "-v" lands here. Scanning continues, so a later --help
        // still counts.
        options.refused = word;
      }
    }
  }
  return options;
}

bool ReadCommandLine(Run& run, RuleFields* fields) {
  GroupScope scope(run, HandlerGroup::kStartUp);
  std::string text = CommandTail(run);
  if (!text.empty() && (text[0] == '/' || text[0] == '\\')) text.erase(0, 1);
  // A blank tail, or a lone slash, leaves the caller's fields untouched.
  if (TrimBlanks(text).empty()) return false;
  std::array<std::string, 3> elements;
  SplitTokens(text, ":", elements);
  for (std::string& element : elements) element = TrimBlanks(element);
  *fields = RuleFields::Of(std::move(elements[0]), std::move(elements[1]), std::move(elements[2]));
  WarnOfWordsAfterTheRule(run, *fields);
  // A rule-file reference is taken as it stands; the pass reads the file.
  if (fields->NamesRuleFile()) return true;
  // One zero among the three values is enough for the usage outcome: "20:0:50" is refused, with
  // the fields already filled.
  for (double value : fields->values) {
    if (value == 0) return false;
  }
  return true;
}

void ShowUsage(Run& run) {
  GroupScope scope(run, HandlerGroup::kConfiguration);
  run.current_proc_id = ProcId::kShowUsage;
  run.Arm(HandlerInstance::kConfiguration);
  Screen& screen = run.screen;
  Toolkit& toolkit = run.toolkit;
  screen.SetColor(15, 0);
  screen.Clear();
  OpenCatalog(run);
  toolkit.OpenPane(1, {8, 10, 18, 70}, kRedFramePane, "");
  toolkit.SetPaneCursor(0, 1);
  toolkit.SetPaneColors(4, 7);
  toolkit.WritePaneText(TextMode::kCentred, " Quorvandix Package v1.0 ");
  toolkit.WritePaneText(TextMode::kCentred, " ");
  toolkit.WritePaneText(TextMode::kCentred, " ");
  toolkit.WritePaneText(TextMode::kCentred, "   Command line option for Zelmor");
  toolkit.WritePaneText(TextMode::kCentred, "  ");
  toolkit.SetPaneColors(4, 7);
  toolkit.WritePaneText(TextMode::kCentred, "  Zelmor Sec:NewSec:Max Downloads");
  toolkit.WritePaneText(TextMode::kCentred, "  ");
  toolkit.WritePaneText(TextMode::kCentred, "  ");
  // The run clears the screen after the countdown; a log or a pipe still shows why.
  run.platform.display->ShowHeadless();
  // The pane is still open on return: a real run clears the screen in LeaveUsage, while the
  // preview keeps it as its printed text.
  KeyCountdown(run);
}

}  // namespace zelmor

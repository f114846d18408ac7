// The command line: the CommandTail into three RuleFields or the usage outcome, and the usage
// screen.
#include "run/command_line.h"

#include <array>
#include <string>

#include "config/catalog.h"
#include "support/strings.h"
#include "support/tones.h"
#include "text/ascii.h"

namespace zelmor {

std::string CommandTail(Run& run) {
  std::string tail = run.platform.environment->CommandTail();
  size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  tail.erase(0, start);
  return UpperAscii(tail);
}

bool ReadCommandLine(Run& run, RuleFields* fields) {
  GroupScope scope(run, HandlerGroup::kStartUp);
  std::string text = CommandTail(run);
  if (!text.empty() && (text[0] == '/' || text[0] == '\\')) text.erase(0, 1);
  if (TrimBlanks(text).empty()) return false;
  std::array<std::string, 3> elements;
  SplitTokens(text, ":", elements);
  for (std::string& element : elements) element = TrimBlanks(element);
  *fields = RuleFields::Of(std::move(elements[0]), std::move(elements[1]), std::move(elements[2]));
  // A rule-file reference is taken as it stands; the pass reads the file.
  if (fields->NamesRuleFile()) return true;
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
  KeyCountdown(run);
}

}  // namespace zelmor

/*
 * Decides which handler instance an error belongs to and how a run ends. EndRun throws the exit
 * code together with its Stop, which StrictExitCode can turn into a code of its own. A pending
 * signal takes the same way out, leaving its number in the tally, from which SignalStopLine words
 * the closing message.
 */
#include "foundation/run_state.h"

#include <algorithm>

namespace zelmor {

// The screen member refers to the platform's Screen, so that object must outlive the Run.
Run::Run(const Platform& p) : platform(p), screen(*p.screen), toolkit(*p.screen, *p.mouse) {}

Run::~Run() = default;

HandlerInstance Run::HandlingInstance() const {
  switch (group) {
    case HandlerGroup::kConfiguration:
      if (armed[static_cast<int>(HandlerInstance::kConfiguration)])
        return HandlerInstance::kConfiguration;
      break;
    case HandlerGroup::kEnforcement:
      if (armed[static_cast<int>(HandlerInstance::kEnforcement)])
        return HandlerInstance::kEnforcement;
      break;
    case HandlerGroup::kStartUp:
      break;
  }
  // An unarmed group ends up here: kEnforcement with only kConfiguration armed gives kStartUp.
  return HandlerInstance::kStartUp;
}

void EndRun(int exit_code, Stop stop) { throw RunEnd{exit_code, stop}; }

void EndIfStopRequested(Run& run) {
  if (run.platform.stop_requests == nullptr) return;
  const int signal = run.platform.stop_requests->Pending();
  if (signal == 0) return;
  // Recorded before the throw, because SignalStopLine names the signal from it; signal 15 ends
  // with 143.
  run.tally.signal = signal;
  EndRun(128 + signal, Stop::kSignal);
}

std::string SignalStopLine(const Run& run) {
  const Run::Tally& t = run.tally;
  std::string name = t.signal == 1    ? "SIGHUP"
                     : t.signal == 2  ? "SIGINT"
                     : t.signal == 15 ? "SIGTERM"
                                      : "signal " + std::to_string(t.signal);
  std::string line = "Zelmor: stopped by " + name + (t.walk_ended ? " after the walk: " : ": ") +
                     std::to_string(t.changed) + (t.changed == 1 ? " record" : " records") +
                     " changed";
  // The subtraction is unsigned, so the notices done are capped at those queued: 3 queued and 1
  // done leave 2, and an excess leaves 0 instead of wrapping.
  const uint32_t pending = t.notices_queued - std::min(t.notices_queued, t.notices_done);
  if (pending == 0) return line + ", no notice left to post.";
  line += ", " + std::to_string(pending) + (pending == 1 ? " notice" : " notices") + " not posted";
  if (t.journal_id == 0) return line + " (no journal was kept, so they cannot be posted later).";
  return line + "; zelmor-journal notices " + std::to_string(t.journal_id) + " posts them.";
}

int StrictExitCode(Stop stop, int exit_code) {
  switch (stop) {
    case Stop::kNotConfigured:
      return strict_exit::kNotConfigured;
    case Stop::kCatalogMissing:
      return strict_exit::kCatalogMissing;
    case Stop::kNoSharing:
      return strict_exit::kNoSharing;
    case Stop::kUsage:
      return strict_exit::kUsage;
    case Stop::kGaveUp:
      return strict_exit::kGaveUp;
    case Stop::kRefusedOption:
      return strict_exit::kRefusedOption;
    // These keep the code they were raised with, such as 130 for SIGINT.
    case Stop::kCapRefused:
    case Stop::kSignal:
    case Stop::kNone:
      break;
  }
  return exit_code;
}

bool StrictExitRequested(Environment* environment) {
  if (environment == nullptr) return false;
  const std::optional<std::string> value = environment->Get("ZELMOR_STRICT_EXIT");
  return value && *value == "1";
}

}  // namespace zelmor

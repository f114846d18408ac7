// The program's life from entry to exit: module start, the main sequence with its checks in
// their fixed order (options, catalog, the start-up screen with the sharing probe, the package
// files, the command line), the usage and rule outcomes, and the end of the run with its exit
// code. The real run and the dry run share all of it; only their effects differ.
#include "run/run_sequence.h"

#include <exception>
#include <new>

#include "config/catalog.h"
#include "config/options.h"
#include "enforce/enforcement_pass.h"
#include "foundation/guard.h"
#include "run/command_line.h"
#include "run/enforcing_effects.h"
#include "run/journaling_effects.h"
#include "support/strings.h"
#include "support/tones.h"

namespace zelmor {

namespace {

[[noreturn]] void MainSequence(Run& run, RunEffects& effects) {
  GroupScope scope(run, HandlerGroup::kStartUp);
  Screen& screen = run.screen;
  run.current_proc_id = ProcId::kMainSequence;
  run.Arm(HandlerInstance::kStartUp);

  LoadOptions(run);
  OpenCatalog(run);

  screen.SetRows25();
  effects.ShowStartUp(run);

  ValidateConfiguration(run);
  CloseFile(run, handle::kOptions);

  RuleFields fields;
  if (!ReadCommandLine(run, &fields)) {
    run.toolkit.ResetPaneTables();
    ShowUsage(run);
    effects.LeaveUsage(run);
    CloseAllFiles(run);
    EndRun(0, Stop::kUsage);
  }
  run.toolkit.ResetPaneTables();
  HideMouseCursor(run);
  EnforcementPass(run, fields, effects);
}

// A failure that escaped every guard (memory for a string, say) still ends in the handler, so
// the operator sees the ErrorBox and the log has its entry instead of the process aborting.
int EndWithError(Run& run, int error_number) {
  try {
    run.FlushDeferredScreen();
    // Once the centring helpers have armed it, the string helpers' own minimal handler takes
    // their memory errors.
    if (run.minimal_handler_armed && error_number == dos::kOutOfMemory)
      MinimalHandler(run, error_number);
    RaiseError(run, DosError::Of(error_number));
  } catch (const RunEnd& end) {
    return end.exit_code;
  }
  return error_number;  // a retry cannot take up an operation that is not known
}

}  // namespace

int RunWithEffects(const Platform& platform, RunEffects& effects) {
  Run run(platform);
  int exit_code = 0;
  try {
    // Module start: the handler is installed for everything that follows.
    run.error_handler = effects.ErrorHandler();
    run.current_proc_id = ProcId::kModuleStart;
    run.retry_count[static_cast<int>(HandlerInstance::kStartUp)] = 0;
    run.Arm(HandlerInstance::kStartUp);
    MainSequence(run, effects);
  } catch (const RunEnd& end) {
    exit_code = end.exit_code;
    // A stop that the DOS program ended with 0 gets its own code when the host asks for it.
    if (StrictExitRequested(platform.environment)) exit_code = StrictExitCode(end.stop, exit_code);
  } catch (const std::bad_alloc&) {
    exit_code = EndWithError(run, dos::kOutOfMemory);
  } catch (const std::exception&) {
    exit_code = EndWithError(run, dos::kIllegalFunctionCall);
  }
  effects.RunEnded(run, exit_code);
  CloseAllFiles(run);
  if (run.tally.signal != 0 && platform.diagnostic) platform.diagnostic(SignalStopLine(run));
  if (platform.display != nullptr) platform.display->Finish();
  return exit_code;
}

int RunProgram(const Platform& platform) {
  EnforcingEffects enforcing;
  // Every change is journaled before it is made.
  JournalingEffects effects(enforcing);
  enforcing.ReportNoticesTo(effects);
  return RunWithEffects(platform, effects);
}

}  // namespace zelmor

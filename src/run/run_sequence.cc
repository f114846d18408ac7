// The program's life from entry to exit: module start, the main sequence with its five checks
// in their fixed order (options, catalog, sharing or network, the package files, the command
// line), the usage and rule outcomes, and the end of the run with its exit code.
#include "run/run_sequence.h"

#include <exception>
#include <new>

#include "config/catalog.h"
#include "config/options.h"
#include "enforce/enforcement_pass.h"
#include "errors/error_handler.h"
#include "errors/guard.h"
#include "run/command_line.h"
#include "support/probes.h"
#include "support/strings.h"
#include "support/tones.h"

namespace zelmor {

namespace {

[[noreturn]] void StopNoSharing(Run& run) {
  Screen& screen = run.screen;
  screen.SetColor(15, 0);
  screen.Clear();
  CloseAllFiles(run);
  SoundTone(run, 1000, 1);
  screen.Print("DOS Share / Novell not detected.  See Quorvan.doc for information.", true);
  EndRun(0);
}

[[noreturn]] void MainSequence(Run& run) {
  GroupScope scope(run, HandlerGroup::kStartUp);
  Screen& screen = run.screen;
  run.current_proc_id = 66;
  run.Arm(HandlerInstance::kStartUp);

  LoadOptions(run);
  OpenCatalog(run);

  screen.SetRows25();
  screen.SetColor(0, 0);
  screen.Clear();
  screen.Locate(1, 1);
  screen.SetColor(15, 0);
  screen.Print("Initalizing...", true);

  // Both are always asked.
  const int16_t share = DetectShare(run);
  const int16_t network = DetectNovellShell(run);
  if (share == 0 && network == 0 && !run.no_share_check) StopNoSharing(run);

  run.toolkit.ResetMenuTables();
  run.toolkit.ResetPaneTables();

  if (CommandTail(run).empty()) {
    ShowMouseCursor(run);  // "Initalizing..." stays on row 1
  } else {
    screen.SetColor(15, 0);
    screen.Clear();
  }

  ValidateConfiguration(run);
  CloseFile(run, handle::kOptions);

  RuleFields fields;
  if (!ReadCommandLine(run, &fields)) {
    run.toolkit.ResetPaneTables();
    ShowUsage(run);
    // The usage pane is not closed: clearing the screen removes it.
    screen.SetColor(15, 0);
    screen.Clear();
    CloseAllFiles(run);
    EndRun(0);
  }
  run.toolkit.ResetPaneTables();
  HideMouseCursor(run);
  EnforcementPass(run, fields[0], fields[1], fields[2]);
}

// A failure that escaped every guard (memory for a string, say) still ends in the handler, so
// the operator sees the ErrorBox and the log has its entry instead of the process aborting.
int EndWithError(Run& run, int error_number) {
  try {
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

int RunProgram(const Platform& platform) {
  Run run(platform);
  int exit_code = 0;
  try {
    // Module start: the handler is installed for everything that follows.
    run.error_handler = &ErrorHandler;
    run.current_proc_id = 0;
    run.retry_count[static_cast<int>(HandlerInstance::kStartUp)] = 0;
    run.Arm(HandlerInstance::kStartUp);
    MainSequence(run);
  } catch (const RunEnd& end) {
    exit_code = end.exit_code;
  } catch (const std::bad_alloc&) {
    exit_code = EndWithError(run, dos::kOutOfMemory);
  } catch (const std::exception&) {
    exit_code = EndWithError(run, dos::kIllegalFunctionCall);
  }
  CloseAllFiles(run);
  platform.display->Finish();
  return exit_code;
}

void StopNotConfigured(Run& run, std::string_view dos_path, NotConfiguredCause cause) {
  if (run.platform.diagnostic) run.platform.diagnostic(NotConfiguredLine(run, dos_path, cause));
  Screen& screen = run.screen;
  screen.SetColor(15, 0);
  screen.Clear();
  screen.Print("Quorvandix NOT Configured.  Exiting...", true);
  CloseAllFiles(run);
  EndRun(0);
}

}  // namespace zelmor

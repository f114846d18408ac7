#include "errors/retry_window.h"

#include "foundation/guard.h"
#include "support/tones.h"

namespace zelmor {

namespace {

void OpenRetryWindow(Run& run) {
  run.toolkit.OpenPane(kRetryWindowPane, {14, 12, 19, 68}, kRedFramePane, " Error !");
}

void WriteWindowLine(Run& run, int row, int foreground, const std::string& text) {
  run.toolkit.SetPaneCursor(row, 2);
  run.toolkit.SetPaneColors(foreground, 7);
  run.toolkit.WritePaneText(TextMode::kClipped, text);
}

}  // namespace

std::string HeldByError(const Run& run, const DosError& error, const std::string& file_name) {
  const std::string file = error.path.empty() ? file_name : error.path;
  if (run.locking_offset < 0) return file;
  return "record " + std::to_string(run.locking_offset / 400 + 1) + " of " + file;
}

bool RetryPermissionDenied(Run& run, ErrorLogSink& log, const std::string& file_name,
                           const std::string& held, const std::string& code_line,
                           int16_t& retry_count) {
  const std::string file_line = "  " + file_name;
  const std::string code_text = "  " + code_line;
  OpenRetryWindow(run);
  WriteWindowLine(run, 1, 4, std::string(kPermissionDeniedText));
  WriteWindowLine(run, 2, 4, file_line);
  WriteWindowLine(run, 4, 0, code_text);
  run.toolkit.DrawPaneDivider(3);

  // The details are logged once, with the second failure of the instance.
  if (retry_count == 1) {
    log.WriteLine(kPermissionDeniedText);
    log.WriteLine(file_line);
    log.WriteLine(code_text);
  }

  if (retry_count < kRetryLimit) {
    const std::string retry_line = "  ReTry #" + std::to_string(retry_count + 1) + " in 5 Seconds";
    WriteWindowLine(run, 6, 0, retry_line);
    if (!log.WriteLine(retry_line)) {
      run.toolkit.ClosePane(kRetryWindowPane);
      return false;
    }
    WaitSecondsOrKey(run, 5);
    // The key that hurried this retry is taken, so that it does not hurry all the retries
    // still to come, which would give up in an instant.
    if (run.platform.keyboard->KeyWaiting()) run.platform.keyboard->TakeKey();
    ++retry_count;
    run.toolkit.ClosePane(kRetryWindowPane);
    return true;
  }

  const std::string give_up_line = "  Tried " + std::to_string(retry_count) + " Times.  Aborting.";
  WriteWindowLine(run, 6, 0, give_up_line);
  if (!log.WriteLine(give_up_line)) {
    run.toolkit.ClosePane(kRetryWindowPane);
    return false;
  }
  SoundTone(run, 1000, 1.5);
  SoundTone(run, 100, 0.5);
  WaitSecondsOrKey(run, 10);
  CloseAllFiles(run);
  run.toolkit.ClosePane(kRetryWindowPane);
  run.screen.SetColor(15, 0);
  run.screen.Locate(23, 1);
  // The window is gone and the exit code is 0 as for a complete run, so a log of a run
  // without a terminal would not show that the run gave up: one line outside the screen says so.
  if (run.platform.diagnostic)
    run.platform.diagnostic("Zelmor: gave up after " + std::to_string(retry_count) +
                            " retries: another program held " + held + "; the run ended there.");
  EndRun(0, Stop::kGaveUp);
}

}  // namespace zelmor

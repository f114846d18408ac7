// The RunConfig record: record 1 of Quorvan.cfg, read by the pass, and the box that reports a
// file without any whole record before the run ends with exit code 15.
#include "config/run_config.h"

#include <string>

#include "config/catalog.h"
#include "config/options.h"
#include "foundation/guard.h"
#include "support/strings.h"
#include "support/tones.h"

namespace zelmor {

namespace {

void ShowEmptyConfigurationBox(Run& run) {
  GroupScope scope(run, HandlerGroup::kConfiguration);
  run.current_proc_id = ProcId::kEmptyConfigurationBox;
  run.Arm(HandlerInstance::kConfiguration);
  OpenCatalog(run);
  Toolkit& toolkit = run.toolkit;
  toolkit.OpenPane(1, {9, 10, 16, 70}, kRedFramePane, "");
  toolkit.SetPaneCursor(0, 1);
  toolkit.SetPaneColors(4, 7);
  toolkit.WritePaneText(TextMode::kCentred, ReadCatalogText(run, 211) + " ");
  for (int row = 2; row <= 4; ++row) {
    toolkit.SetPaneCursor(row, 1);
    toolkit.SetPaneColors(0, 7);
    toolkit.WritePaneText(TextMode::kCentred, ReadCatalogText(run, 210 + row));
  }
  toolkit.DrawPaneDivider(7);
  toolkit.SetPaneCursor(8, 13);
  toolkit.SetPaneColors(0, 7);
  toolkit.WritePaneText(TextMode::kCentred, ReadCatalogText(run, 49));
  KeyCountdown(run);
  toolkit.ClosePane(1);
}

}  // namespace

void ReadRunConfig(Run& run) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  run.current_file_id = FileId::kRunConfig;
  const std::string path = run.home_directory + "Quorvan.cfg";
  if (!FileExists(run, path)) StopNotConfigured(run, path, NotConfiguredCause::kMissing);
  OpenFile(run, handle::kRunConfigInPass, path, OpenMode::kBinary, Access::kRead);
  if (FileLength(run, handle::kRunConfigInPass) < RunConfigRecord::kSize) {
    ShowEmptyConfigurationBox(run);
    Screen& screen = run.screen;
    screen.SetColor(15, 0);
    screen.Clear();
    screen.Print(ReadCatalogText(run, 102), true);
    screen.Print(ReadCatalogText(run, 101), true);
    CloseAllFiles(run);
    EndRun(15);
  }
  // The file may have shrunk since its length was taken: what is not there stays zero.
  run.run_config.bytes.fill(0);
  ReadBytes(run, handle::kRunConfigInPass, 0, run.run_config.bytes.data(), RunConfigRecord::kSize);
  CloseFile(run, handle::kRunConfigInPass);
}

}  // namespace zelmor

// The OptionsRecord of Quorvan.opt, read afresh at every LoadOptions with its flags decoded,
// and the start-up validation that refuses a package whose Quorvan.cfg or Quorvan.opt is not
// usable.
#include "config/options.h"

#include <algorithm>
#include <optional>
#include <string>

#include "config/home_directory.h"
#include "foundation/guard.h"
#include "support/strings.h"
#include "text/cp437.h"

namespace zelmor {

namespace {

// The record is cleared first, so the bytes that a short file does not supply are zero.
void ReadOptionsRecord(Run& run) {
  run.options.bytes.fill(0);
  ReadBytes(run, handle::kOptions, 0, run.options.bytes.data(), OptionsRecord::kSize);
}

bool Flag(Run& run, int flag) { return TestBit(run, run.options.Flags(), flag); }

}  // namespace

// Finds the home directory, then reads the options from it. The sound flag is kept in the run,
// while the notices and count reset flags go back to the caller. Length and signature are not
// checked here but in ValidateConfiguration, so a short file is decoded with zeros for its missing
// bytes.
PassFlags LoadOptions(Run& run) {
  GroupScope scope(run, HandlerGroup::kStartUp);
  FindHomeDirectory(run);
  CloseFile(run, handle::kOptions);
  run.current_file_id = FileId::kOptions;
  const std::string path = run.home_directory + "Quorvan.opt";
  if (!FileExists(run, path)) StopNotConfigured(run, path, NotConfiguredCause::kMissing);
  OpenFile(run, handle::kOptions, path, OpenMode::kBinary, Access::kRead);
  ReadOptionsRecord(run);
  run.sound_enabled = Flag(run, OptionsRecord::kSoundFlag);
  PassFlags flags;
  flags.notices = Flag(run, OptionsRecord::kNoticesFlag);
  flags.count_reset = Flag(run, OptionsRecord::kCountResetFlag);
  CloseFile(run, handle::kOptions);
  return flags;
}

// Unset, empty and "0" mean no, and "1" means yes. Any other value, such as "01" or "yes", also
// counts as no, but is reported if the platform has a diagnostic.
bool ReadRereadFlagSetting(Run& run) {
  const std::optional<std::string> value = run.platform.environment->Get("QUORVAN_REREAD_FLAG");
  if (!value || value->empty() || *value == "0") return false;
  if (*value == "1") return true;
  if (run.platform.diagnostic)
    run.platform.diagnostic("Zelmor: QUORVAN_REREAD_FLAG=" + Cp437TextToUtf8(*value) +
                            " is neither 0 nor 1; the flag byte of the records is left alone.");
  return false;
}

void ValidateConfiguration(Run& run) {
  GroupScope scope(run, HandlerGroup::kConfiguration);
  run.current_proc_id = ProcId::kValidateConfiguration;
  run.Arm(HandlerInstance::kConfiguration);
  // Must come first: it settles the home directory that both paths below are built from, and it
  // stops when Quorvan.opt is missing, so that test is not repeated below.
  LoadOptions(run);

  const std::string config_path = run.home_directory + "Quorvan.cfg";
  if (!FileExists(run, config_path)) {
    // CurrentFileId is still the options.
    StopNotConfigured(run, config_path, NotConfiguredCause::kMissing);
  }
  run.current_file_id = FileId::kRunConfig;
  OpenFile(run, handle::kRunConfigAtStart, config_path, OpenMode::kBinary, Access::kRead);
  // One whole record is all that is asked.
  if (FileLength(run, handle::kRunConfigAtStart) < RunConfigRecord::kSize)
    StopNotConfigured(run, config_path, NotConfiguredCause::kNoWholeRecord);
  CloseAllFiles(run);

  run.current_file_id = FileId::kOptions;
  const std::string options_path = run.home_directory + "Quorvan.opt";
  OpenFile(run, handle::kOptions, options_path, OpenMode::kBinary, Access::kReadWrite);
  ReadOptionsRecord(run);
  // The length must match exactly. A file one byte short would still show a good signature, its
  // last byte being filled with zero, and only this test refuses it.
  const bool whole = FileLength(run, handle::kOptions) == OptionsRecord::kSize;
  if (!whole || run.options.Signature() != OptionsRecord::kSignature)
    StopNotConfigured(run, options_path, NotConfiguredCause::kNotOptionsFile);
  CloseAllFiles(run);
}

// The callers rely on this not returning: LoadOptions would otherwise go on to open the file it
// has just found missing. The diagnostic is optional; the screen text is shown either way.
void StopNotConfigured(Run& run, std::string_view dos_path, NotConfiguredCause cause) {
  if (run.platform.diagnostic) run.platform.diagnostic(NotConfiguredLine(run, dos_path, cause));
  Screen& screen = run.screen;
  screen.SetColor(15, 0);
  screen.Clear();
  screen.Print("Quorvandix NOT Configured.  Exiting...", true);
  CloseAllFiles(run);
  EndRun(0, Stop::kNotConfigured);
}

}  // namespace zelmor

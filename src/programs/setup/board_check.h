// zelmor-setup --check: a board looked over as a pass would find it, changing nothing. One
// finding a line, each saying what to do when it is not as it should be; the exit code is 0
// only when nothing found would stop a pass.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "programs/setup/dosbox_conf.h"

namespace zelmor::setup {

enum class Verdict {
  kOk,    // as it should be
  kWarn,  // a pass runs, but something is lost or unsafe: notices, other nodes' updates
  kStop,  // a pass would stop, or change nothing
};

struct Finding {
  Verdict verdict = Verdict::kOk;
  std::string text;  // what was found and, unless it is ok, what to do
};

struct CheckInput {
  // The files through the drive map being checked, the environment a pass would have
  // (QUORVAN, PATH, QUORVAN_JOURNAL), the program look-up and the journal folders.
  Platform platform;
  std::vector<DriveMapping> drives;
  std::string drives_source;  // where the map came from, for the first finding
  std::string current_directory;
  char current_drive = 0;  // the drive whose root holds the current directory, 0 for none
  // A DOSBox-X configuration given to check against, and its path.
  std::optional<DosboxConf> dosbox;
  std::string dosbox_path;
};

std::vector<Finding> CheckBoard(const CheckInput& input);

// "ok    text", "WARN  text", "STOP  text".
std::string FindingLine(const Finding& finding);
// 0 when no finding stops a pass, else 1.
int CheckExitCode(const std::vector<Finding>& findings);

}  // namespace zelmor::setup

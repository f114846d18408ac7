// A DOSBox-X configuration file as zelmor-setup reads it: the drives its [autoexec] section
// mounts (the drive map a pass needs) and the [dos] settings that decide whether its nodes
// share files safely. The file is the sysop's, but anything may have written it: every line is
// taken as text, nothing in it is run or expanded beyond a leading "~".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_paths.h"

namespace zelmor::setup {

struct DosboxConf {
  std::vector<DriveMapping> drives;  // the folders mounted, in drive order
  // Lines that were not taken (one each, naming the line number and why).
  std::vector<std::string> problems;
  std::optional<bool> share;              // [dos] share, when set
  std::optional<long> file_access_tries;  // [dos] file access tries, when set
};

// Reads the text of a configuration. home is the host's home folder (for "~"), folder the
// configuration's own folder (relative mount paths start there).
DosboxConf ParseDosboxConf(std::string_view text, const std::string& home,
                           const std::string& folder);

// The drive map as QUORVAN_DRIVES carries it ("C=/srv/bbs/c;D=/mnt/nodes").
std::string DriveMapText(const std::vector<DriveMapping>& drives);

// Why a host folder cannot stand in a drive map ("" when it can): it must be absolute and hold
// no ";" (the map's separator) and no control character.
std::string DriveFolderProblem(std::string_view folder);

}  // namespace zelmor::setup

// zelmor-setup: the package's own files written into a board's home directory for Zelmor
// (options, run configuration, catalog, notice text, a starter rule file), never over a file
// that is there unless asked to (and then the old one is kept), and the lines that run a pass.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/package_files.h"
#include "host/dos_paths.h"
#include "host/files.h"

namespace zelmor::setup {

struct SetupRequest {
  std::vector<DriveMapping> drives;
  std::string pcboard_directory = "C:\\PCB";  // DOS path, without a trailing "\"
  std::string home_directory;                 // DOS path ending in "\"; "" for the default
  PackageChoices choices;
  bool bulletin_given = false;  // choices.bulletin_directory was given, not the default
  std::vector<PackageRule> rules = {{20, 10, 50}};
  bool force = false;
  std::string account;  // the account the schedule runs as ("" when unknown)
};

// The package's files this program writes, by name in the home directory.
std::vector<std::string> PackageFileNames(const PackageChoices& choices);

// What a question gets: the answer typed, or the default when the line is empty.
using AskFn = std::function<std::string(const std::string& question, const std::string& answer)>;

// Asks for each choice in turn (when ask is set), with the request's values as defaults.
// False, with *problem said, for an answer that is no value of its kind.
bool AskChoices(const AskFn& ask, SetupRequest* request, std::string* problem);

// The home directory a request writes to: its own, or QUORVAN beside the PCBoard directory's
// drive root ("C:\QUORVAN\").
std::string HomeDirectoryOf(const SetupRequest& request);

// Checks the values of a request as the package's records can hold them; "" when they can.
std::string RequestProblem(const SetupRequest& request);

// Writes the files. files resolves the request's DOS paths (its drive map is the request's);
// out gets the lines for the sysop, err the problems. The exit code: 0 written, 1 nothing
// written (a file in the way without force, no PCBoard.dat, a write that failed).
int WritePackage(const SetupRequest& request, FileSystem& files,
                 const std::function<void(const std::string&)>& out,
                 const std::function<void(const std::string&)>& err);

}  // namespace zelmor::setup

// The host's side of the event hand-off, for zelmor-event: the hand-off folder (every name
// directly in it, none used through a link or waited on as a pipe), the watch on it, the pass
// run with its output kept, and a stop asked for by a signal or the console.
// Implemented for each host by handoff_host_posix.cc and handoff_host_win32.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor {

struct FolderEntry {
  enum class Kind { kFile, kFolder, kLink, kOther };
  std::string name;
  Kind kind = Kind::kFile;
  int64_t written = 0;  // the last change, in seconds on the clock of Now()
};

// Held while it lives: other host sides see the file as being served (HeldElsewhere).
class FileHold {
 public:
  virtual ~FileHold() = default;
};

class HandOffFolder {
 public:
  virtual ~HandOffFolder() = default;
  // The host path the folder was opened by, for messages.
  virtual const std::string& path() const = 0;
  // Up to limit entries of the folder (no "." or ".."), in no particular order. False, with
  // *why, when the folder cannot be read.
  virtual bool List(size_t limit, std::vector<FolderEntry>* entries, std::string* why) = 0;

  enum class Moved { kDone, kGone, kTaken, kFailed };
  // Renames from to to unless a file of that name is there (kTaken); kGone when from is not
  // there (another host side took it first).
  virtual Moved Rename(const std::string& from, const std::string& to, std::string* why) = 0;
  // The first limit + 1 bytes of a plain file, never read through a link nor waited on as a
  // pipe. False, with *why, for anything else.
  virtual bool ReadPlain(const std::string& name, size_t limit, std::string* bytes,
                         std::string* why) = 0;
  // A new file holding bytes, readable by every account: written under a name of its own and
  // then put in place whole, so a reader sees all of it or nothing. Unless replace is set, a
  // file already there is never replaced (kTaken); with it, a link there is replaced, never
  // written through.
  virtual Moved Place(const std::string& name, std::string_view bytes, bool replace,
                      std::string* why) = 0;
  // Removes a file (not a folder); false when none was there or it could not be removed.
  virtual bool Remove(const std::string& name) = 0;
  // Removes an empty folder (never a link, never what it holds); false when it could not.
  virtual bool RemoveFolder(const std::string& name) = 0;
  // Holds a file while the result lives; null when it cannot be held.
  virtual std::unique_ptr<FileHold> Hold(const std::string& name) = 0;
  // True while another process holds the file.
  virtual bool HeldElsewhere(const std::string& name) = 0;
  // Waits until the folder changes, the time passes or a stop is asked for; false when the
  // watch has failed (the caller then looks at the folder on its own clock).
  virtual bool WaitForChange(int milliseconds) = 0;
};

// Opens the folder at a host path; with watch set, the host's notification watches it from now
// on. Null, with *why, when it is missing or cannot be watched.
std::unique_ptr<HandOffFolder> OpenHandOffFolder(const std::string& host_path, bool watch,
                                                 std::string* why);

// The seconds since 1970 on the clock the folder's file times use.
int64_t HostNow();
// The local date and time as "YYYY-MM-DD HH:MM:SS", for the log.
std::string HostTimestamp(int64_t seconds);

struct PassRun {
  bool started = false;
  int exit_code = 0;
  std::string output;  // standard output and standard error, as the program wrote them
  std::string why;     // why it did not start
};

// Runs a program with the argument vector (never through a shell), standard input empty, and
// waits for it; its output is kept, whatever its length. A stop asked for meanwhile lets the
// program end first.
PassRun RunPassProgram(const std::string& program, const std::vector<std::string>& argv);

// The pass program: `name` in the folder of this program's own file, else along PATH (never
// the current directory, which the board's accounts may write). Empty when found nowhere.
std::string FindPassProgram(const std::string& name);

// Sets a variable in this process's environment, which the programs it starts inherit.
void SetHostEnvironmentVariable(const std::string& name, const std::string& value);

// SIGTERM and SIGINT (on Windows the console's Ctrl-C, Ctrl-Break and close) ask for a stop
// instead of ending the process: the pass that runs ends and its reply is written first.
void InstallStopRequest();
// 0 while no stop is asked for, else the exit code that the stop asks for (143, 130).
int StopRequested();

}  // namespace zelmor

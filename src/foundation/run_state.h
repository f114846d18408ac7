// The foundation every layer stands on. The Run: all process-wide state of one run of the
// program, handed to every procedure, so that each test starts from a fresh one. Also the end
// of a run, which unwinds to the entry.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/options_record.h"
#include "foundation/run_config_record.h"
#include "host/dos_error.h"
#include "host/files.h"
#include "platform/platform.h"
#include "screen/toolkit.h"

namespace zelmor {

// The orderly stops that end with 0 as the DOS program ended them, though no pass was made (or
// not a whole one), and the new stops of this program: each has a code of its own when
// ZELMOR_STRICT_EXIT=1 asks for them (StrictExitCode), so that a script or a timer can tell
// them from a complete pass.
enum class Stop {
  kNone = 0,        // a pass's end, its own stops (5, 15), an error number
  kNotConfigured,   // "Quorvandix NOT Configured.  Exiting..."
  kCatalogMissing,  // "Quorvandix Text File Not Found!"
  kNoSharing,       // "DOS Share / Novell not detected."
  kUsage,           // the usage screen: no rule, or a field that reads as 0
  kGaveUp,          // the retries of a held file were used up
  kRefusedOption,   // a word of the command tail that begins with "-" and names no option
  kCapRefused,      // the pass would change more records than ZELMOR_MAX_CHANGES allows
  kSignal,          // SIGTERM, SIGINT or SIGHUP ended the run (128 + the signal's number)
};

// The codes of those stops under ZELMOR_STRICT_EXIT=1: above every DOS error number the
// program reports and below ZELMOR.COM's own 252 to 255. The cap's code and a signal's are
// theirs whatever the setting.
namespace strict_exit {
inline constexpr int kNotConfigured = 240;
inline constexpr int kCatalogMissing = 241;
inline constexpr int kNoSharing = 242;
inline constexpr int kUsage = 243;
inline constexpr int kGaveUp = 244;
inline constexpr int kRefusedOption = 245;
inline constexpr int kCapRefused = 246;
}  // namespace strict_exit

// The code a stop ends with under ZELMOR_STRICT_EXIT=1; exit_code (the DOS program's) for the
// others.
int StrictExitCode(Stop stop, int exit_code);

// Whether the environment asks for the strict codes: ZELMOR_STRICT_EXIT=1.
bool StrictExitRequested(Environment* environment);

// Thrown to end the run; caught only by the entry point (RunWithEffects), which closes every
// handle, shows the final frame and returns the exit code.
struct RunEnd {
  int exit_code = 0;
  Stop stop = Stop::kNone;
};

// The three instances of the error handler, each with its own retry count.
enum class HandlerInstance { kStartUp = 0, kConfiguration = 1, kEnforcement = 2 };

// The group of procedures a piece of code belongs to: its errors go to that group's instance,
// or to the start-up instance while the group's own one is not armed yet.
enum class HandlerGroup { kStartUp, kConfiguration, kEnforcement };

struct Run;
// Entered at the point of failure with the error; returns to have the operation performed
// again (the retry) or throws RunEnd.
using ErrorHandlerFn = void (*)(Run& run, const DosError& error);

// The file the error handler names (CurrentFileId). The numbers are those of its table.
enum class FileId : int16_t {
  kNone = 0,
  kCatalog = 1,  // Quorvan.dat
  kPCBoardDat = 3,
  kRunConfig = 4,  // Quorvan.cfg
  kOptions = 5,    // Quorvan.opt
};

// The procedure an error is reported from (CurrentProcId): "Error Code 0:" and its number.
enum class ProcId : int16_t {
  kModuleStart = 0,
  kValidateConfiguration = 1,
  kEmptyConfigurationBox = 2,
  kSignalTone = 5,
  kShowUsage = 8,
  kMainSequence = 66,
};

// Fixed file handles shared by all procedures.
namespace handle {
inline constexpr int kRuleFile = 1;  // then PCBoard.dat, then the UsersFile
inline constexpr int kPCBoardDat = 1;
inline constexpr int kUsersFile = 1;
inline constexpr int kOptions = 2;  // Quorvan.opt while it is read
inline constexpr int kBulletin = 2;
inline constexpr int kNoticeList = 3;
inline constexpr int kErrorLog = 5;
inline constexpr int kRunConfigInPass = 7;
inline constexpr int kRunConfigAtStart = 8;
inline constexpr int kCatalog = 10;
inline constexpr int kCount = 11;  // handles 1 to 10
}  // namespace handle

// Screen writes held back until something can see them. The walk's per-record fields, which
// every record overwrites whole, go into the screen only when a frame is due; whatever else is
// about to look at the screen (the error handler, the end of the pass) has them written first,
// so the screen it sees is the one the writes would have left.
class DeferredScreenWrites {
 public:
  virtual void Flush(Run& run) = 0;

 protected:
  ~DeferredScreenWrites() = default;
};

struct Run {
  explicit Run(const Platform& platform);
  ~Run();

  Platform platform;
  Screen& screen;
  Toolkit toolkit;

  // Package configuration.
  std::string home_directory;
  bool no_share_check = false;
  bool sound_enabled = false;
  OptionsRecord options;
  RunConfigRecord run_config;

  // What the error handler is told.
  FileId current_file_id = FileId::kNone;
  ProcId current_proc_id = ProcId::kModuleStart;
  std::array<std::string, 2> error_text;

  // The open files by fixed handle number (index 0 unused).
  std::array<std::unique_ptr<File>, handle::kCount> files;

  // The error handler: the function, which instances are armed, where the code is now,
  // and each instance's retry count for the whole run.
  ErrorHandlerFn error_handler = nullptr;
  std::array<bool, 3> armed{};
  HandlerGroup group = HandlerGroup::kStartUp;
  std::array<int16_t, 3> retry_count{};
  bool handler_failed = false;         // the handler itself failed: never entered again
  uint64_t errors_raised = 0;          // how often the handler was entered (retries included)
  bool minimal_handler_armed = false;  // armed by the centring helpers

  // What the pass has done so far, for the line that a signal's stop prints: the records it
  // changed, the notices it queued and those it has done with (posted, or refused a name), the
  // journal that holds them (0: none), and the signal.
  struct Tally {
    uint32_t changed = 0;
    uint32_t notices_queued = 0;
    uint32_t notices_done = 0;
    uint32_t journal_id = 0;
    bool walk_ended = false;
    int signal = 0;
  } tally;

  // The record whose lock is being taken (its byte offset in the users file), for the line that
  // names it when another program held it through every retry; -1 when none.
  int64_t locking_offset = -1;

  void Arm(HandlerInstance instance) { armed[static_cast<int>(instance)] = true; }
  // The instance that handles an error raised now.
  HandlerInstance HandlingInstance() const;

  // The screen writes held back now, if any (see DeferredScreenWrites).
  DeferredScreenWrites* deferred_screen = nullptr;
  void FlushDeferredScreen() {
    if (deferred_screen != nullptr) deferred_screen->Flush(*this);
  }

  File* file(int number) { return files[number].get(); }
  bool IsOpen(int number) const { return files[number] != nullptr; }
};

// Code of a group sets it for its extent.
class GroupScope {
 public:
  GroupScope(Run& run, HandlerGroup group) : run_(run), saved_(run.group) { run.group = group; }
  ~GroupScope() { run_.group = saved_; }
  GroupScope(const GroupScope&) = delete;
  GroupScope& operator=(const GroupScope&) = delete;

 private:
  Run& run_;
  HandlerGroup saved_;
};

// Ends the run with an exit code (an orderly stop), and which stop it is.
[[noreturn]] void EndRun(int exit_code, Stop stop = Stop::kNone);

// At a point where the run can stop without leaving anything half done (between two records,
// between two notices, in a wait): when a signal has asked it to stop, ends it with 128 + the
// signal's number.
void EndIfStopRequested(Run& run);

// The line a signal's stop leaves on standard error: what was changed, what is left to post and
// the command that posts it.
std::string SignalStopLine(const Run& run);

}  // namespace zelmor

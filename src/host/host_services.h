// The small host services besides files: environment, command tail, programs, clock,
// speaker, keyboard, mouse and the display of the screen model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor {

class Environment {
 public:
  virtual ~Environment() = default;
  // "NAME=value" entries in the host's order; PATH is shown in DOS form (";" separators).
  virtual std::vector<std::string> Entries() = 0;
  // The value of a variable by its exact name (PATH in DOS form).
  virtual std::optional<std::string> Get(std::string_view name) = 0;
  // The arguments after the program name, joined by single blanks.
  virtual std::string CommandTail() = 0;
};

struct SpawnResult {
  enum class Kind {
    kExited,    // the program ran; exit_code is its code
    kNotFound,  // no such program: "Bad command or file name"
    kNoMemory,  // the start failed for lack of memory (error 7)
    kFailed,    // any other failure to start (error 5)
  };
  Kind kind = Kind::kExited;
  int exit_code = 0;
  // For the line a log keeps, in the host's words: the program's file when it was found, why a
  // start failed ("not a program this host can run"), and for kNotFound the folders looked in,
  // in order.
  std::string program;
  std::string reason;
  std::vector<std::string> searched;
  // Files of the program's name that the search passed over because another account could
  // have put them there or change them ("<path>: <why>"), in the order met.
  std::vector<std::string> passed_over;
};

// What no host can pass to a program: an empty program name or one holding a NUL byte (no such
// program), or a NUL byte in an argument (a failed start). False, with *result saying so.
inline bool SpawnArgumentsPassable(const std::vector<std::string>& argv, SpawnResult* result) {
  if (argv.empty() || argv[0].empty() || argv[0].find('\0') != std::string::npos) {
    result->kind = SpawnResult::Kind::kNotFound;
    return false;
  }
  for (const std::string& a : argv) {
    if (a.find('\0') != std::string::npos) {
      result->kind = SpawnResult::Kind::kFailed;
      result->reason = "an argument holds a NUL byte";
      return false;
    }
  }
  return true;
}

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Starts argv[0] (looked for without regard to case in the current directory, then along
  // PATH) with the argument vector, never through a shell, and waits for it to end.
  virtual SpawnResult Run(const std::vector<std::string>& argv) = 0;
  // Looks the program up as Run would and starts nothing: kExited with `program` when Run would
  // start that file, kFailed with `reason` when the file found is none this host can run,
  // kNotFound with the folders searched otherwise; `passed_over` as Run fills it.
  virtual SpawnResult Locate(const std::string& name) {
    SpawnResult result;
    result.kind = SpawnResult::Kind::kNotFound;
    result.reason = "no program look-up on this platform";
    (void)name;
    return result;
  }
};

// The local date and time, for the bulletin's summary line and the error log.
struct LocalDateTime {
  int year = 1994;  // four digits
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int hour = 0;     // 0 to 23
  int minute = 0;
  int second = 0;
};

// A monotonic clock (the BIOS tick is derived from it: BiosTickAt) and the local time of day.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t Micros() = 0;
  // Lets time pass; the host may return earlier when input arrives.
  virtual void Sleep(uint64_t micros) = 0;
  virtual LocalDateTime LocalTime() = 0;
  // The host's offset from UTC, in minutes east, at that local date and time (its zone's rules
  // then, summer time included); none when the host cannot tell.
  virtual std::optional<int> UtcOffsetMinutes(const LocalDateTime&) { return std::nullopt; }
};

// 1193180/65536 ticks per second.
// Exact in 64 bits (32-bit hosts have no 128-bit integers): whole periods of 65536 seconds
// and the rest, whose product with the rate stays below 2^57.
inline uint32_t BiosTickAt(uint64_t micros) {
  constexpr uint64_t kPeriod = 65536ull * 1000000ull;
  return static_cast<uint32_t>((micros / kPeriod) * 1193180u +
                               (micros % kPeriod) * 1193180u / kPeriod);
}
// The microseconds that n ticks (fractions allowed) last.
inline uint64_t MicrosForTicks(double ticks) {
  if (ticks <= 0) return 0;
  return static_cast<uint64_t>(ticks * 65536.0 * 1000000.0 / 1193180.0 + 0.5);
}

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Starts a tone; the caller holds it for its duration and then calls Stop.
  virtual void Start(int hz, double duration_ticks) = 0;
  virtual void Stop() = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key is waiting in the buffer (it is not taken).
  virtual bool KeyWaiting() = 0;
  // Takes the next key, if there is one, without echo.
  virtual std::optional<uint8_t> TakeKey() = 0;
};

struct MouseState {
  int row = 1;     // text cell, 1 to 25
  int column = 1;  // text cell, 1 to 80
  bool left = false;
  bool right = false;
};

// The mouse driver. Cursor visibility is the driver's counter: each hide lowers it, each show
// raises it (never above 0), the cursor is visible only at 0; a reset leaves it at -1.
class MouseDriver {
 public:
  virtual ~MouseDriver() = default;
  virtual bool Present() = 0;
  virtual MouseState Read() = 0;

  void Reset() { cursor_counter_ = -1; }
  void Show() {
    if (Present() && cursor_counter_ < 0) ++cursor_counter_;
  }
  void Hide() {
    if (Present()) --cursor_counter_;
  }
  bool CursorVisible() { return Present() && cursor_counter_ == 0; }
  int cursor_counter() const { return cursor_counter_; }

 private:
  int cursor_counter_ = -1;
};

// Shows the screen model to the operator (a terminal), or nothing during the run (headless).
class Display {
 public:
  virtual ~Display() = default;
  // Shows what changed; frames are throttled unless force is set (before a wait).
  virtual void Refresh(bool force) = 0;
  // Whether Refresh(false) would show a frame now. The walk writes the fields that every record
  // overwrites into the screen only when this is true (or when something else is about to look
  // at the screen), so a display that cannot tell keeps the default.
  virtual bool FrameDue() const { return true; }
  // Around another program's run: give the terminal back, then take it and redraw it whole.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // The end of the run: the exact final frame (headless: the final screen's text on stdout).
  virtual void Finish() = 0;
  // A screen that the run clears again before it ends, but that says why nothing happened
  // (the usage screen): headless, its text goes to standard output now, as the final screen's
  // does; a terminal shows it anyway.
  virtual void ShowHeadless() {}
  // The errno value of the first failure to write the screen's text (headless), or 0.
  virtual int OutputError() const { return 0; }
};

// The signals that ask a run without a terminal to stop (SIGTERM, SIGINT, SIGHUP): the run ends
// at the next record boundary rather than at once, so that its journal, its lock file and its
// line about what was left undone are written.
class StopRequests {
 public:
  virtual ~StopRequests() = default;
  // The number of the first such signal received, or 0.
  virtual int Pending() = 0;
};

}  // namespace zelmor

// A prepared Run for the tests of the error handler: the fake platform, the handler installed
// and the start-up instance armed, a display that keeps the frame shown before each wait, and
// helpers that raise an error as the guard does and read the ErrorLog back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "errors/error_handler.h"
#include "fake_platform.h"
#include "foundation/guard.h"
#include "foundation/run_state.h"
#include "text/cp437.h"

namespace zelmor::testing {

// One frame as the operator saw it: the 25 rows of CP437 bytes and their attributes.
struct Frame {
  std::vector<std::string> text;
  std::vector<std::string> attributes;
  uint64_t at_micros = 0;
};

// Keeps a copy of the screen at every forced refresh (each wait and tone shows the frame first)
// and can run an action there, as another process would act while the program waits.
class RecordingDisplay : public Display {
 public:
  RecordingDisplay(const Screen& screen, FakeClock& clock) : screen_(screen), clock_(clock) {}
  void Refresh(bool force) override {
    if (!force) return;
    Frame frame;
    for (int r = 1; r <= Screen::kRows; ++r) {
      frame.text.push_back(screen_.RowBytes(r));
      frame.attributes.push_back(screen_.RowAttributes(r));
    }
    frame.at_micros = clock_.Micros();
    frames.push_back(std::move(frame));
    if (on_wait) on_wait(frames.size());
  }
  void Suspend() override {}
  void Resume() override {}
  void Finish() override {}

  std::vector<Frame> frames;
  std::function<void(size_t)> on_wait;  // called with the number of frames kept so far

 private:
  const Screen& screen_;
  FakeClock& clock_;
};

// The microseconds of the fake clock as whole ticks.
inline uint32_t TicksAt(uint64_t micros) { return BiosTickAt(micros); }

class HandlerTest {
 public:
  HandlerTest() = default;

  // Builds the Run (call after choosing fake.files).
  Run& Start() {
    Platform platform = fake.Get();
    display = std::make_unique<RecordingDisplay>(fake.screen, fake.clock);
    platform.display = display.get();
    run = std::make_unique<Run>(platform);
    run->error_handler = &ErrorHandler;
    run->current_proc_id = ProcId::kMainSequence;
    run->Arm(HandlerInstance::kStartUp);
    return *run;
  }

  // Sets the PCBoard directory field of the run configuration held in memory (blank-padded).
  void SetPCBoardDirectory(const std::string& directory) {
    std::string field = directory;
    field.resize(RunConfigRecord::kPCBoardDirectoryWidth, ' ');
    std::copy(field.begin(), field.end(),
              run->run_config.bytes.begin() + RunConfigRecord::kPCBoardDirectoryOffset);
  }

  // Raises the error as the guard does; the exit code, or -1 when the handler returned.
  int Raise(int code) {
    try {
      RaiseError(*run, DosError::Of(code));
    } catch (const RunEnd& end) {
      return end.exit_code;
    }
    return -1;
  }

  // Runs the guarded operation; the exit code, or -1 when it ended well.
  int Guarded(const std::function<DosError()>& op) {
    try {
      Guard(*run, op);
    } catch (const RunEnd& end) {
      return end.exit_code;
    }
    return -1;
  }

  // The lines of the ErrorLog below drive C, each of which must end in CR LF.
  std::vector<std::string> LogLines(const std::string& relative = "QUORVAN.ERR") const {
    std::vector<std::string> lines;
    const std::string bytes = fake.ReadFile(relative);
    size_t start = 0;
    while (start < bytes.size()) {
      const size_t end = bytes.find("\r\n", start);
      if (end == std::string::npos) {
        lines.push_back("<no CR LF>" + bytes.substr(start));
        break;
      }
      lines.push_back(bytes.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  // Row r, columns from..to of the screen, as UTF-8 glyphs and as attributes.
  std::string Glyphs(int row, int from, int to) const {
    return Cp437TextToUtf8(fake.screen.RowBytes(row).substr(from - 1, to - from + 1));
  }
  std::string Attrs(int row, int from, int to) const {
    return fake.screen.RowAttributes(row).substr(2 * (from - 1), 2 * (to - from + 1));
  }
  static std::string Glyphs(const Frame& frame, int row, int from, int to) {
    return Cp437TextToUtf8(frame.text[row - 1].substr(from - 1, to - from + 1));
  }
  static std::string Attrs(const Frame& frame, int row, int from, int to) {
    return frame.attributes[row - 1].substr(2 * (from - 1), 2 * (to - from + 1));
  }

  FakePlatform fake;
  std::unique_ptr<RecordingDisplay> display;
  std::unique_ptr<Run> run;
};

inline const char* kAsterisks = "***************************************************************";
inline const char* kDateLine = "12-21-95 (16:05) Quorvandix v1.0";

// Lines of the error log.
using LogLineList = std::vector<std::string>;

// The two lines that open an entry, on the fake clock's date.
inline const LogLineList kLogEntryHeader = {kAsterisks, kDateLine};

// The log lines of retries first to last (n from 1) of one instance, as they follow each other.
inline LogLineList RetryLines(int first, int last) {
  LogLineList lines;
  for (int n = first; n <= last; ++n)
    lines.push_back("  ReTry #" + std::to_string(n) + " in 5 Seconds");
  return lines;
}

inline LogLineList Concat(std::initializer_list<LogLineList> parts) {
  LogLineList all;
  for (const LogLineList& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace zelmor::testing

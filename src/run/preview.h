// The dry run: the same files read the same way as a pass would read them, and a listing of
// what the pass would do, without changing or creating any file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/run_state.h"
#include "platform/host_services.h"
#include "platform/platform.h"

namespace zelmor {

// One line of the listing, without its end.
using PreviewSink = std::function<void(const std::string& line)>;

// One whole preview against a platform; returns the exit code. The listing goes to `out` once
// the walk begins; when the run stops before it (with the stop's screen, exit code and message
// as a pass would give them), what was read until then goes to the platform's diagnostic lines
// instead. The screen is left for the display's Finish, as at the end of a pass. The
// platform's files are only read: changes are refused before they reach them, and no program
// is run.
int RunPreview(const Platform& platform, const PreviewSink& out);

// The preview's error handler: the error is shown as the pass's handler shows it and ends the
// preview with its number, but it is not logged (a preview writes no file).
void PreviewErrorHandler(Run& run, const DosError& error);

// A clock on which waits pass at once: the preview prints text, and there is nothing on the
// screen to wait over. The local time is the host's.
class SkippingClock : public Clock {
 public:
  explicit SkippingClock(Clock& host) : host_(host) {}
  uint64_t Micros() override { return host_.Micros() + skipped_; }
  void Sleep(uint64_t micros) override { skipped_ += micros == 0 ? 1 : micros; }
  LocalDateTime LocalTime() override { return host_.LocalTime(); }

 private:
  Clock& host_;
  uint64_t skipped_ = 0;
};

// No key is ever pressed.
class NoKeys : public Keyboard {
 public:
  bool KeyWaiting() override { return false; }
  std::optional<uint8_t> TakeKey() override { return std::nullopt; }
};

// A preview runs no program.
class NoPrograms : public ProgramRunner {
 public:
  SpawnResult Run(const std::vector<std::string>&) override {
    return SpawnResult{SpawnResult::Kind::kFailed, 0};
  }
};

}  // namespace zelmor

// A prepared run for the tests of the enforcement pieces: a board installed under the fake
// platform, the options, catalog and run configuration read as the pass reads them, and the
// error handler installed, so a piece can be called alone and its stop caught.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config/catalog.h"
#include "config/options.h"
#include "config/run_config.h"
#include "errors/error_handler.h"
#include "fake_platform.h"
#include "foundation/run_state.h"
#include "package_fixture.h"

namespace zelmor::testing {

class PreparedRun {
 public:
  explicit PreparedRun(const Board& board = {}) { InstallBoard(fake, board); }

  // Reads the package files as the pass does (call after changing files or fake.files).
  Run& Start() {
    run = std::make_unique<Run>(fake.Get());
    run->error_handler = &ErrorHandler;
    run->Arm(HandlerInstance::kStartUp);
    run->Arm(HandlerInstance::kEnforcement);
    GroupScope scope(*run, HandlerGroup::kEnforcement);
    flags = LoadOptions(*run);
    OpenCatalog(*run);
    ReadRunConfig(*run);
    return *run;
  }

  // Runs the piece; the exit code of the stop it made, or -1 when it returned.
  int ExitCodeOf(const std::function<void()>& piece) {
    try {
      piece();
    } catch (const RunEnd& end) {
      return end.exit_code;
    }
    return -1;
  }

  FakePlatform fake;
  std::unique_ptr<Run> run;
  PassFlags flags;
};

}  // namespace zelmor::testing

// Whole runs on a small board through the fault-injecting file system, and the error log's
// lines they are compared with: for the tests of runs that meet errors.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "fault_file_system.h"
#include "handler_fixture.h"
#include "package_fixture.h"
#include "run/run_sequence.h"

namespace zelmor::testing {

using Lines = std::vector<std::string>;

inline Lines RetryLines(int first, int last) {
  Lines lines;
  for (int n = first; n <= last; ++n)
    lines.push_back("  ReTry #" + std::to_string(n) + " in 5 Seconds");
  return lines;
}

inline Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline const Lines kHeader = {kAsterisks, kDateLine};

// A board with three users (ANN and CAROL selected by 20:10:50, notices on) under the fake
// platform, its files reached through the fault-injecting file system.
struct BoardRun : HandlerTest {
  BoardRun() : faulty(fake.host_files.get()) {
    board.users = UserRecordBytes("ANN", 20, 1, 60, 1) + UserRecordBytes("BOB", 21, 2, 70, 2) +
                  UserRecordBytes("CAROL", 20, 3, 80, 3);
    board.options.flags1 = 0x08;  // notices
    InstallBoard(fake, board);
    fake.environment.tail = "20:10:50";
    fake.files = &faulty;
  }

  int RunWhole() {
    Platform platform = fake.Get();
    display = std::make_unique<RecordingDisplay>(fake.screen, fake.clock);
    platform.display = display.get();
    return RunProgram(platform);
  }

  // The level byte of user record r.
  uint8_t Level(int r) const {
    return static_cast<uint8_t>(fake.ReadFile(kUsersFile)[r * 400 + 107]);
  }

  Board board;
  FaultInjectingFileSystem faulty;
};

}  // namespace zelmor::testing

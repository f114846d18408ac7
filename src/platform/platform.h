// Everything the program asks of its host, in one place: the host build fills it with the
// POSIX implementations, the tests with the fakes.
#pragma once

#include <functional>
#include <string>

#include "host/files.h"
#include "host/host_services.h"
#include "host/journal_folder.h"
#include "screen/screen.h"

namespace zelmor {

struct Platform {
  FileSystem* files = nullptr;
  Environment* environment = nullptr;
  ProgramRunner* programs = nullptr;
  Clock* clock = nullptr;
  Speaker* speaker = nullptr;
  Keyboard* keyboard = nullptr;
  MouseDriver* mouse = nullptr;
  Screen* screen = nullptr;
  Display* display = nullptr;
  // The signals that ask a run without a terminal to stop (none: they end it at once, as
  // their default action does).
  StopRequests* stop_requests = nullptr;
  // Where the pass journals are kept (none: no journal can be written).
  JournalFolders* journal_folders = nullptr;
  // Host memory figures for the out-of-memory report, in bytes.
  struct Memory {
    uint64_t string_space = 0;
    uint64_t free_memory = 0;
    uint64_t stack_left = 0;
  };
  Memory (*memory_report)() = nullptr;
  // One plain line for the operator outside the screen (standard error on the host).
  std::function<void(const std::string&)> diagnostic;
};

}  // namespace zelmor

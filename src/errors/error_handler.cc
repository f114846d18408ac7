#include "errors/error_handler.h"

#include <cstdint>

#include "errors/error_log.h"
#include "errors/retry_window.h"
#include "foundation/guard.h"
#include "screen/toolkit.h"
#include "support/strings.h"
#include "support/tones.h"

namespace zelmor {

namespace {

// "Misc Error =" and the number with the blank where its sign would stand.
std::string MiscErrorText(int code) { return "Misc Error =  " + std::to_string(code); }

// The memory line of an out-of-memory error: kilobytes of string space and free memory, bytes
// of stack left.
std::string MemoryReport(const Run& run) {
  Platform::Memory memory;
  if (run.platform.memory_report != nullptr) memory = run.platform.memory_report();
  return "Str=" + std::to_string(memory.string_space / 1024) +
         "*Left=" + std::to_string(memory.free_memory / 1024) +
         "*Stack=" + std::to_string(memory.stack_left);
}

// The two lines of explanation of an error that ends the run.
void FillErrorText(Run& run, int code, HandlerInstance instance, const std::string& file_name) {
  const std::string code_line = ErrorCodeLine(run);
  std::string first;
  std::string second = code_line;
  switch (code) {
    case dos::kOutOfMemory:
      first = "Out of memory";
      second = MemoryReport(run);
      break;
    case dos::kBadFileNameOrNumber:
    case dos::kFileNotFound:
      first = "File not found:";
      second = file_name;
      break;
    case dos::kDeviceIoError:
      first = "Device i/o error";
      break;
    case dos::kDiskFull:
      first = "Disk full";
      break;
    case dos::kBadFileName:
      first = "Bad file name: ";
      second = file_name;
      break;
    case dos::kTooManyFiles:
      first = instance == HandlerInstance::kStartUp ? "Too many files open" : "Too many files";
      break;
    case dos::kDeviceUnavailable:
      first = "Device unavailable";
      second.clear();
      break;
    case dos::kCommBufferOverflow:
      first = "Communication-buffer overflow";
      second.clear();
      break;
    case dos::kPermissionDenied:
      // Only when the log could not be written on the retry path: the run ends with 70.
      first = std::string(kPermissionDeniedText.substr(2));
      second = file_name;
      break;
    case dos::kDiskNotReady:
      first = "Disk not ready";
      break;
    case dos::kDiskMediaError:
      first = "Disk-media error";
      break;
    case dos::kPathFileAccessError:
    case dos::kPathNotFound:
      first = "Path/file access error opening:";
      second = file_name;
      break;
    default:
      first = MiscErrorText(code);
      break;
  }
  run.error_text[0] = first;
  run.error_text[1] = second;
}

// The ErrorBox: a red frame on light grey over rows 10 to 17, columns 10 to 69, drawn over
// whatever the screen shows and left there.
void DrawErrorBox(Run& run) {
  Screen& screen = run.screen;
  auto put = [&](int row, int column, uint8_t ch) { screen.Put(row, column, Cell{ch, 4, 7}); };
  const std::string title = " Error! ";
  put(10, 10, glyph::kTopLeft);
  for (int i = 0; i < 24; ++i) put(10, 11 + i, glyph::kHorizontal);
  for (size_t i = 0; i < title.size(); ++i)
    put(10, 35 + static_cast<int>(i), static_cast<uint8_t>(title[i]));
  for (int i = 0; i < 26; ++i) put(10, 43 + i, glyph::kHorizontal);
  put(10, 69, glyph::kTopRight);
  for (int row = 11; row <= 16; ++row) {
    put(row, 10, glyph::kVertical);
    for (int i = 0; i < 58; ++i) put(row, 11 + i, ' ');
    put(row, 69, glyph::kVertical);
  }
  put(17, 10, glyph::kBottomLeft);
  for (int i = 0; i < 58; ++i) put(17, 11 + i, glyph::kHorizontal);
  put(17, 69, glyph::kBottomRight);

  screen.SetColor(0, 7);
  screen.Locate(12, 12);
  screen.Print(run.error_text[0], false);
  screen.Locate(15, 12);
  screen.Print(run.error_text[1], false);
}

}  // namespace

std::string ReportedFileName(const Run& run) {
  switch (run.current_file_id) {
    case FileId::kCatalog:
      return run.home_directory + "Quorvan.dat";
    case FileId::kPCBoardDat:
      return TrimBlanks(run.run_config.PCBoardDirectory()) + "\\PCBoard.dat";
    case FileId::kRunConfig:
      return run.home_directory + "Quorvan.cfg";
    case FileId::kOptions:
      return run.home_directory + "Quorvan.opt";
    case FileId::kNone:
      break;
  }
  // Any other number names no file.
  return "????????.???";
}

std::string ErrorCodeLine(const Run& run) {
  return "Error Code 0:" + std::to_string(static_cast<int>(run.current_proc_id));
}

void ErrorHandler(Run& run, const DosError& error) {
  ErrorLog log(run, error.code);
  HandleError(run, error, log);
}

void HandleError(Run& run, const DosError& error, ErrorLogSink& log) {
  const int code = error.code;
  const HandlerInstance instance = run.HandlingInstance();
  int16_t& retry_count = run.retry_count[static_cast<int>(instance)];
  // The name is taken before the log path may blank the PCBoard directory field.
  const std::string file_name = ReportedFileName(run);

  if (log.Open() && retry_count <= 1) {
    log.WriteLine(kErrorLogAsterisks);
    log.WriteLine(ErrorLogDateLine(run.platform.clock->LocalTime()));
  }

  if (code == dos::kPermissionDenied && !log.failed()) {
    if (RetryPermissionDenied(run, log, file_name, HeldByError(run, error, file_name),
                              ErrorCodeLine(run), retry_count))
      return;
  }

  FillErrorText(run, code, instance, file_name);
  log.WriteLine(run.error_text[0]);
  log.WriteLine("  " + ErrorCodeLine(run));

  SoundTone(run, 1000, 2);
  SoundTone(run, 300, 1);
  SoundTone(run, 1000, 3);
  DrawErrorBox(run);
  WaitSecondsOrKey(run, 10);
  CloseAllFiles(run);
  run.screen.SetColor(15, 0);
  run.screen.Locate(23, 1);
  EndRun(code);
}

}  // namespace zelmor

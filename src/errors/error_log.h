// The ErrorLog QUORVAN.ERR: where it lies (beside PCBoard, or at the root of the current
// drive), its two header lines, and its writing on the handler's own handle. It is written
// straight through the file services, never through the guard: an error while the handler
// writes its log must not enter the handler again, it is the handler's own failure.
#pragma once

#include <string>
#include <string_view>

#include "foundation/run_state.h"
#include "host/dos_error.h"
#include "host/host_services.h"

namespace zelmor {

// The line that opens an entry: 63 asterisks.
inline constexpr std::string_view kErrorLogAsterisks =
    "***************************************************************";

// "MM-DD-YY (HH:MM) Quorvandix v1.0".
std::string ErrorLogDateLine(const LocalDateTime& now);

// The DOS path of the ErrorLog: the PCBoard directory field, trimmed, then "\QUORVAN.ERR". A
// field of at most two characters (empty, or a bare drive) is blanked in the record held in
// memory, so every later use in the run sees it blank, and the log goes to the root of the
// current drive.
std::string ErrorLogPath(Run& run);

// Where the error handler writes one entry. A log that fails is the handler's own failure: the
// handler is never entered again, and every later write is skipped.
class ErrorLogSink {
 public:
  virtual ~ErrorLogSink() = default;
  // Prepares the entry. False when the log cannot be opened.
  virtual bool Open() = 0;
  // Appends the line. False when it cannot be written (or was never opened).
  virtual bool WriteLine(std::string_view line) = 0;
  virtual bool failed() const = 0;
};

// One entry's access to the log file. A failure to open or to write it also gives one plain
// line for the operator that names the log and the host's reason.
class ErrorLog : public ErrorLogSink {
 public:
  // error_code: the error the handler is handling (named in the operator's line).
  ErrorLog(Run& run, int error_code);

  // Closes the log if a previous entry left it open, picks its path and opens it for
  // appending (created when missing).
  bool Open() override;
  // Appends the line with CR LF.
  bool WriteLine(std::string_view line) override;

  bool failed() const override { return failed_; }
  const std::string& path() const { return path_; }

 private:
  void Fail(const char* what, const DosError& why);

  Run& run_;
  int error_code_;
  std::string path_;
  bool failed_ = false;
};

}  // namespace zelmor

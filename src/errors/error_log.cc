/*
 * Appends error entries to a log file and turns a failed open or write into a lasting failure with
 * a line for the operator. Open must come first: it derives the path afresh and fills the handle
 * that WriteLine then appends to. Both catch exhausted memory around the file call and hand
 * failures to Fail, after which WriteLine returns false without touching the file.
 */
#include "errors/error_log.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/guard.h"
#include "support/strings.h"

namespace zelmor {

namespace {

std::string TwoDigits(int n) {
  char text[8];
  // The second modulo keeps the result in 0 to 99 for negatives too: 2024 gives 24, -1 gives 99.
  std::snprintf(text, sizeof text, "%02d", ((n % 100) + 100) % 100);
  return text;
}

// The host's reason in words: the failed call, its path and errno, and the DOS number.
std::string HostReason(const DosError& why) {
  std::string reason;
  if (!why.call.empty()) reason += why.call + " ";
  if (!why.path.empty()) reason += why.path + " ";
  // Each part above ends in a blank, so the colon replaces the last one.
  if (!reason.empty()) reason.back() = ':';
  if (why.host_errno != 0) {
    if (!reason.empty()) reason += " ";
    reason += std::strerror(why.host_errno);
  }
  if (!reason.empty()) reason += " ";
  reason += "(DOS error " + std::to_string(why.code) + ")";
  return reason;
}

}  // namespace

std::string ErrorLogDateLine(const LocalDateTime& now) {
  return TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" + TwoDigits(now.year) + " (" +
         TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ") Quorvandix v1.0";
}

std::string ErrorLogPath(Run& run) {
  std::string prefix = TrimBlanks(run.run_config.PCBoardDirectory());
  // "C:" gives "\QUORVAN.ERR"; "C:\PCB" gives "C:\PCB\QUORVAN.ERR".
  if (prefix.size() <= 2) {
    run.run_config.BlankPCBoardDirectory();
    prefix.clear();
  }
  return prefix + "\\QUORVAN.ERR";
}

ErrorLog::ErrorLog(Run& run, int error_code) : run_(run), error_code_(error_code) {}

bool ErrorLog::Open() {
  // The log stays open after a retry; every entry reopens it, so its path follows the field.
  CloseFile(run_, handle::kErrorLog);
  path_ = ErrorLogPath(run_);
  // Stands as the reason if Open throws before it can return one.
  DosError why = DosError::Of(dos::kOutOfMemory);
  try {
    why = run_.platform.files->Open(path_, OpenMode::kAppend, Access::kWrite,
                                    &run_.files[handle::kErrorLog]);
  } catch (const std::bad_alloc&) {
  }
  if (why) {
    run_.files[handle::kErrorLog].reset();
    Fail("opened", why);
    return false;
  }
  return true;
}

bool ErrorLog::WriteLine(std::string_view line) {
  if (failed_) return false;
  File* file = run_.file(handle::kErrorLog);
  // Kept when the handle holds no file, so that case fails too.
  DosError why = DosError::Of(dos::kBadFileNameOrNumber);
  try {
    if (file != nullptr) why = file->Write(std::string(line) + "\r\n");
  } catch (const std::bad_alloc&) {
    why = DosError::Of(dos::kOutOfMemory);
  }
  if (why) {
    Fail("written", why);
    return false;
  }
  return true;
}

void ErrorLog::Fail(const char* what, const DosError& why) {
  // Never cleared here; the flag in run outlasts this object.
  failed_ = true;
  run_.handler_failed = true;
  if (run_.platform.diagnostic) {
    run_.platform.diagnostic("The error log " + path_ + " could not be " + what + ": " +
                             HostReason(why) + "; the run ends with error " +
                             std::to_string(error_code_) + ".");
  }
}

}  // namespace zelmor

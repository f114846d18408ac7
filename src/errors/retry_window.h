// The retry policy for a file that another process holds (error 70): the RetryWindow, the
// wait, and up to 40 retries per handler instance in the whole run, then the give-up.
#pragma once

#include <cstdint>
#include <string>

#include "errors/error_log.h"
#include "foundation/run_state.h"

namespace zelmor {

inline constexpr int16_t kRetryLimit = 40;
inline constexpr int kRetryWindowPane = 7;

// "  Permission denied opening file :", for whatever operation failed.
inline constexpr std::string_view kPermissionDeniedText = "  Permission denied opening file :";

// Shows the RetryWindow for the error, logs it, and either waits and counts a retry (returns
// true: the caller performs the operation again) or, with the instance's retries used up,
// gives up and ends the run with exit code 0. Returns false, with the window closed again,
// when the ErrorLog cannot be written: the handler's own failure.
// held says what was held, for the line on standard error ("record 12 of /srv/bbs/USERS"): the
// window and the log name the file the error handler names, which is PCBoard.dat for all the
// pass does.
bool RetryPermissionDenied(Run& run, ErrorLogSink& log, const std::string& file_name,
                           const std::string& held, const std::string& code_line,
                           int16_t& retry_count);

// What the error held, as the give-up's line names it: the record whose lock was being taken
// and the file's host path, or the file; file_name when the error names no path.
std::string HeldByError(const Run& run, const DosError& error, const std::string& file_name);

}  // namespace zelmor

// The ErrorHandler: entered at the point of failure with the error of the failed operation. It
// names the file being worked on, appends an entry to the ErrorLog, and either has a file that
// another process holds tried again (error 70, within the instance's retries) or shows the
// ErrorBox, waits, closes every file and ends the run with the error number.
#pragma once

#include <string>

#include "errors/error_log.h"
#include "foundation/run_state.h"
#include "host/dos_error.h"

namespace zelmor {

// Returns for a retry; every other path ends the run (RunEnd). The entry goes to the log.
void ErrorHandler(Run& run, const DosError& error);
// The same with the entry going to the sink given.
void HandleError(Run& run, const DosError& error, ErrorLogSink& log);

// The file the handler names, chosen by CurrentFileId.
std::string ReportedFileName(const Run& run);

// "Error Code 0:" and CurrentProcId.
std::string ErrorCodeLine(const Run& run);

}  // namespace zelmor

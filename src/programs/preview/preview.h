// The dry run: the same files read the same way as a pass would read them, and a listing of
// what the pass would do, without changing or creating any file.
#pragma once

#include <functional>
#include <string>

#include "foundation/run_state.h"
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
//
// The listing ends with a summary per rule (the download counts at its level, the selections
// at limits around its own) and warns of rules that read otherwise than they are written or
// harm more than they seem to. kCsv gives instead a table of the users at a rule's level, one
// row each, for a spreadsheet; its warnings go to the diagnostic lines.
// With strict, a preview that would end with 0 but warned ends with kPreviewWarned.
enum class PreviewFormat { kListing, kCsv };
inline constexpr int kPreviewWarned = 1;
int RunPreview(const Platform& platform, const PreviewSink& out,
               PreviewFormat format = PreviewFormat::kListing, bool strict = false);

// The preview's error handler: the error is shown as the pass's handler shows it and ends the
// preview with its number, but it is not logged (a preview writes no file).
void PreviewErrorHandler(Run& run, const DosError& error);

}  // namespace zelmor

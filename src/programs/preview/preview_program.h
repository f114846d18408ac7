// zelmor-preview as a program: its command line (options anywhere, the rest the argument zelmor
// would be given), the host's text platform, one preview, and the exit code, which also tells a
// standard output that could not be written. zelmor --dry-run runs the same.
#pragma once

#include <string>
#include <vector>

#include "programs/preview/preview.h"

namespace zelmor {

// The whole program, given its arguments after the program name.
int PreviewProgram(const std::vector<std::string>& args, char** envp);

// The preview of the rule words (as zelmor would be given them) on the host, named program in
// its lines on standard error.
int RunHostPreview(const char* program, const std::vector<std::string>& rule_words, char** envp,
                   PreviewFormat format, bool strict);

}  // namespace zelmor

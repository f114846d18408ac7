// Where the tests find DOSBox-X, the DOS emulator that most boards' nodes run in. It has no
// Debian package: a build of it for headless runs sits beside the project.
#pragma once

#include <optional>
#include <string>

namespace zelmor::testing {

// The DOSBox-X to run, the first executable file of: the program that the environment variable
// DOSBOX_X names, the shared build at ../shared/tools/dosbox-x/dosbox-x from the project's root,
// dosbox-x on PATH; none when there is none. Tests that need it and find none print
// one line, "DOSBox-X not found (DOSBOX_X, ../shared/tools/dosbox-x, PATH): skipping <what>",
// and skip.
std::optional<std::string> FindDosboxX();

}  // namespace zelmor::testing

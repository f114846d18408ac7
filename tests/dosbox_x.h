// Where the tests find DOSBox-X, which has no Debian package: the environment variable
// DOSBOX_X, else the build kept beside the project (../shared/tools/dosbox-x/dosbox-x), else
// dosbox-x on PATH. A test that needs it and finds none prints one line and is skipped:
//   DOSBox-X not found (DOSBOX_X, ../shared/tools/dosbox-x, PATH): skipping <what>
#pragma once

#include <optional>
#include <string>

namespace zelmor::testing {

std::optional<std::string> FindDosboxX();

}  // namespace zelmor::testing

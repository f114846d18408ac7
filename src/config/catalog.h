// The MessageCatalog Quorvan.dat: numbered 70-byte screen texts, record n at one-based byte
// position 70 x n.
#pragma once

#include <string>
#include <string_view>

#include "foundation/run_state.h"

namespace zelmor {

void OpenCatalog(Run& run);
std::string ReadCatalogText(Run& run, double record);
void ShowFileMessage(Run& run, std::string_view name);

}  // namespace zelmor

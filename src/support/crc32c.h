// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78, initial and final XOR 0xFFFFFFFF), the
// check of the pass journal's lines: the instruction that x86-64 processors have for it makes
// the check cost next to nothing beside the write it guards; elsewhere eight tables do it.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelmor {

uint32_t Crc32c(std::string_view bytes);

}  // namespace zelmor

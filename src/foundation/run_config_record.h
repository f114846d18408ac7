// The RunConfig record: the first 87-byte record of Quorvan.cfg.
//
//   offset width  field
//        0     4  not interpreted here
//        4    50  PCBoardDirectory, the directory of PCBoard.dat without a trailing "\"
//       54    33  not interpreted here
// All zero bytes in memory until a record has been read.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace zelmor {

struct RunConfigRecord {
  static constexpr size_t kSize = 87;
  static constexpr size_t kPCBoardDirectoryOffset = 4, kPCBoardDirectoryWidth = 50;

  std::array<uint8_t, kSize> bytes{};

  std::string PCBoardDirectory() const {
    return std::string(reinterpret_cast<const char*>(bytes.data()) + kPCBoardDirectoryOffset,
                       kPCBoardDirectoryWidth);
  }
  // Blanks the field in memory only (the file is never written).
  void BlankPCBoardDirectory() {
    std::fill_n(bytes.begin() + kPCBoardDirectoryOffset, kPCBoardDirectoryWidth, uint8_t{' '});
  }
};

}  // namespace zelmor

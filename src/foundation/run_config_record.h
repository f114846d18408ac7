// The RunConfig record: the first 87-byte record of Quorvan.cfg.
//
//   offset width  field
//        0     4  not interpreted here
//        4    50  PCBoardDirectory, the directory of PCBoard.dat without a trailing "\"
//       54    33  not interpreted here
// All zero bytes in memory until a record has been read.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/fixed_record.h"

namespace zelmor {

struct RunConfigRecord : FixedRecord<87> {
  static constexpr size_t kPCBoardDirectoryOffset = 4, kPCBoardDirectoryWidth = 50;

  std::string PCBoardDirectory() const {
    return Text(kPCBoardDirectoryOffset, kPCBoardDirectoryWidth);
  }
  // Blanks the field in memory only (the file is never written).
  void BlankPCBoardDirectory() { Fill(kPCBoardDirectoryOffset, kPCBoardDirectoryWidth, ' '); }
};

}  // namespace zelmor

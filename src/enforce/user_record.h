// The UserRecord: one 400-byte record of PCBoard's USERS file, held as its bytes so that every
// byte the pass does not change is written back exactly as it was read.
//
//   offset width  field
//        0    25  UserName, blank-padded, no terminator
//      100     1  Flags, PCBoard's packed bits; bit 0 (since PCBoard 14.5): another node has
//                 updated this record, re-read it before writing it back. Set only when the
//                 pass is asked to (QUORVAN_REREAD_FLAG=1), never read.
//      107     1  SecurityLevel, unsigned byte
//      111     2  uint16 UploadCount
//      113     2  uint16 DownloadCount (0 to 65,535, as PCBoard counts them)
// All other bytes belong to PCBoard and are only carried through. Integers are little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/fixed_record.h"

namespace zelmor {

struct UserRecord : FixedRecord<400> {
  static constexpr size_t kUserNameOffset = 0, kUserNameWidth = 25;
  static constexpr size_t kFlagsOffset = 100;
  static constexpr uint8_t kRereadBit = 0x01;
  static constexpr size_t kSecurityLevelOffset = 107;
  static constexpr size_t kUploadCountOffset = 111;
  static constexpr size_t kDownloadCountOffset = 113;

  // The 25 bytes as stored, trailing blanks kept.
  std::string UserName() const { return Text(kUserNameOffset, kUserNameWidth); }
  // The same bytes, read in place.
  std::string_view UserNameView() const { return TextView(kUserNameOffset, kUserNameWidth); }
  uint8_t SecurityLevel() const { return bytes[kSecurityLevelOffset]; }
  uint16_t UploadCount() const { return Uint16(kUploadCountOffset); }
  uint16_t DownloadCount() const { return Uint16(kDownloadCountOffset); }

  void SetSecurityLevel(uint8_t level) { bytes[kSecurityLevelOffset] = level; }
  void SetUploadCount(uint16_t count) { PutUint16(kUploadCountOffset, count); }
  void SetDownloadCount(uint16_t count) { PutUint16(kDownloadCountOffset, count); }
  // Tells a node that holds this record in memory to read it again before it writes it back.
  void SetRereadFlag() { bytes[kFlagsOffset] |= kRereadBit; }

  bool operator==(const UserRecord&) const = default;
};

}  // namespace zelmor

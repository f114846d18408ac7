// The UserRecord: one 400-byte record of PCBoard's USERS file, held as its bytes so that every
// byte the pass does not change is written back exactly as it was read.
//
//   offset width  field
//        0    25  UserName, blank-padded, no terminator
//      107     1  SecurityLevel, unsigned byte
//      111     2  int16 UploadCount
//      113     2  int16 DownloadCount (32768 and above read as negative)
// All other bytes belong to PCBoard and are only carried through. Integers are little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/fixed_record.h"

namespace zelmor {

struct UserRecord : FixedRecord<400> {
  static constexpr size_t kUserNameOffset = 0, kUserNameWidth = 25;
  static constexpr size_t kSecurityLevelOffset = 107;
  static constexpr size_t kUploadCountOffset = 111;
  static constexpr size_t kDownloadCountOffset = 113;

  // The 25 bytes as stored, trailing blanks kept.
  std::string UserName() const { return Text(kUserNameOffset, kUserNameWidth); }
  // The same bytes, read in place.
  std::string_view UserNameView() const { return TextView(kUserNameOffset, kUserNameWidth); }
  uint8_t SecurityLevel() const { return bytes[kSecurityLevelOffset]; }
  int16_t UploadCount() const { return Int16(kUploadCountOffset); }
  int16_t DownloadCount() const { return Int16(kDownloadCountOffset); }

  void SetSecurityLevel(uint8_t level) { bytes[kSecurityLevelOffset] = level; }
  void SetUploadCount(int16_t count) { PutInt16(kUploadCountOffset, count); }
  void SetDownloadCount(int16_t count) { PutInt16(kDownloadCountOffset, count); }

  bool operator==(const UserRecord&) const = default;
};

}  // namespace zelmor

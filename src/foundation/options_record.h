// The OptionsRecord: the one 285-byte record of Quorvan.opt, shared by the package's programs.
//
//   offset width  field
//        0     5  signature, "v1.0 " with its trailing blank
//       23     2  int16, a count this program does not use
//       25     2  int16 ToneFrequency, the pitch of the signal tone in Hz
//       27     2  int16 BulletinMaxLines, the most lines an existing bulletin may have
//       47    12  NoticeTextFile, the notice text's file name in the HomeDirectory (blank-padded)
//      133    50  BulletinDirectory, the prefix of the bulletin's path (blank-padded)
//      283     1  OptionsFlags 1 to 8 (flag 1 is 0x80)
//      284     1  OptionsFlags 9 to 16
// All other bytes belong to other programs of the package. Integers are little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/fixed_record.h"

namespace zelmor {

struct OptionsRecord : FixedRecord<285> {
  static constexpr size_t kSignatureOffset = 0, kSignatureWidth = 5;
  static constexpr size_t kToneFrequencyOffset = 25;
  static constexpr size_t kBulletinMaxLinesOffset = 27;
  static constexpr size_t kNoticeTextFileOffset = 47, kNoticeTextFileWidth = 12;
  static constexpr size_t kBulletinDirectoryOffset = 133, kBulletinDirectoryWidth = 50;
  static constexpr size_t kFlagsOffset = 283, kFlagsWidth = 2;
  static constexpr std::string_view kSignature = "v1.0 ";

  // Flags this program uses, numbered from 1 across the two flag bytes.
  static constexpr int kSoundFlag = 2;
  static constexpr int kNoticesFlag = 5;
  static constexpr int kCountResetFlag = 6;

  std::string Signature() const { return Text(kSignatureOffset, kSignatureWidth); }
  int16_t ToneFrequency() const { return Int16(kToneFrequencyOffset); }
  int16_t BulletinMaxLines() const { return Int16(kBulletinMaxLinesOffset); }
  std::string NoticeTextFile() const { return Text(kNoticeTextFileOffset, kNoticeTextFileWidth); }
  std::string BulletinDirectory() const {
    return Text(kBulletinDirectoryOffset, kBulletinDirectoryWidth);
  }
  std::string Flags() const { return Text(kFlagsOffset, kFlagsWidth); }
};

}  // namespace zelmor

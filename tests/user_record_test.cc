/*
 * Builds records from raw bytes, reads or changes them through the accessors, and compares with
 * literal values or byte images edited at fixed offsets, so a write outside its field shows.
 */
#include "enforce/user_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "package_fixture.h"

namespace zelmor::testing {
namespace {

// The copy takes kSize bytes unchecked, so the string must be at least that long.
UserRecord FromBytes(const std::string& bytes) {
  UserRecord record;
  std::memcpy(record.bytes.data(), bytes.data(), UserRecord::kSize);
  return record;
}

// The explicit length keeps zero bytes, which would otherwise end the string early.
std::string ToBytes(const UserRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.bytes.data()), UserRecord::kSize);
}

TEST(UserRecord, FieldsAtTheirOffsets) {
  std::string bytes = UserRecordBytes("JOHN DOE", 20, 5, 57, 3);
  ASSERT_EQ(bytes.substr(111, 4), std::string("\x05\x00\x39\x00", 4));
  const UserRecord record = FromBytes(bytes);
  EXPECT_EQ(record.UserName(), "JOHN DOE                 ");
  EXPECT_EQ(record.SecurityLevel(), 20);
  EXPECT_EQ(record.UploadCount(), 5);
  EXPECT_EQ(record.DownloadCount(), 57);
}

// Values from 32768 up would turn negative if read as signed words: 40000 is stored as 40 9C.
TEST(UserRecord, CountsAreUnsignedWords) {
  const struct {
    const char* bytes;  // at 111 (uploads) and 113 (downloads), little-endian
    uint16_t count;
  } cases[] = {{"\xFF\x7F", 32767}, {"\x00\x80", 32768}, {"\x40\x9C", 40000}, {"\xFF\xFF", 65535}};
  for (const auto& c : cases) {
    std::string bytes = UserRecordBytes("X", 20, 0, 0);
    // The length 2 is needed because "\x00\x80" starts with a zero byte.
    bytes.replace(111, 2, c.bytes, 2);
    bytes.replace(113, 2, c.bytes, 2);
    EXPECT_EQ(FromBytes(bytes).UploadCount(), c.count);
    EXPECT_EQ(FromBytes(bytes).DownloadCount(), c.count);
  }
}

TEST(UserRecord, SettersChangeOnlyTheirBytes) {
  const std::string before = UserRecordBytes("JOHN DOE", 20, 5, 57, 7);
  UserRecord record = FromBytes(before);
  record.SetSecurityLevel(10);
  record.SetUploadCount(0);
  record.SetDownloadCount(65534);
  std::string expected = before;
  expected[107] = 10;
  // One replacement covers both adjacent counts: 0, then 65534 (0xFFFE) low byte first.
  expected.replace(111, 4, std::string("\x00\x00\xFE\xFF", 4));
  EXPECT_EQ(ToBytes(record), expected);
  // The re-read flag is bit 0 of the flag byte at 100; its other bits stay as they were.
  for (uint8_t flags : {0x00, 0x01, 0xFE, 0xFF}) {
    UserRecord flagged = FromBytes(before);
    flagged.bytes[100] = flags;
    flagged.SetRereadFlag();
    std::string marked = before;
    // 0xFE becomes 0xFF, while 0x01 and 0xFF must stay unchanged.
    marked[100] = static_cast<char>(flags | 0x01);
    EXPECT_EQ(ToBytes(flagged), marked) << int{flags};
  }
}

}  // namespace
}  // namespace zelmor::testing

#include "enforce/user_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "package_fixture.h"

namespace zelmor::testing {
namespace {

UserRecord FromBytes(const std::string& bytes) {
  UserRecord record;
  std::memcpy(record.bytes.data(), bytes.data(), UserRecord::kSize);
  return record;
}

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

TEST(UserRecord, CountWithTheTopBitSetReadsNegative) {
  std::string bytes = UserRecordBytes("X", 20, 0, 0);
  bytes[113] = '\x00';
  bytes[114] = '\x80';
  EXPECT_EQ(FromBytes(bytes).DownloadCount(), -32768);
  bytes[113] = '\xFF';
  bytes[114] = '\xFF';
  EXPECT_EQ(FromBytes(bytes).DownloadCount(), -1);
}

TEST(UserRecord, SettersChangeOnlyTheirBytes) {
  const std::string before = UserRecordBytes("JOHN DOE", 20, 5, 57, 7);
  UserRecord record = FromBytes(before);
  record.SetSecurityLevel(10);
  record.SetUploadCount(0);
  record.SetDownloadCount(-2);
  std::string expected = before;
  expected[107] = 10;
  expected.replace(111, 4, std::string("\x00\x00\xFE\xFF", 4));
  EXPECT_EQ(ToBytes(record), expected);
}

}  // namespace
}  // namespace zelmor::testing

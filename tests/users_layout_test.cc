// USERS records written field by field from PCBoard's published layout of the 400-byte record,
// every field's offset and width, so that a pass can be seen to change the level byte alone, the
// two counts with the count reset, and bit 0 of the flag byte with the re-read flag: every other
// field of every record comes back as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "package_fixture.h"
#include "run/run_sequence.h"

namespace zelmor::testing {
namespace {

struct Field {
  const char* name;
  size_t offset, width;
};

// PCBoard's USERS record (its file notes for version 14.5), integers little-endian.
const std::vector<Field> kLayout = {
    {"name", 0, 25},
    {"city", 25, 24},
    {"password", 49, 12},
    {"business or data phone", 61, 13},
    {"home or voice phone", 74, 13},
    {"date last on (YYMMDD)", 87, 6},
    {"time last on (HH:MM)", 93, 5},
    {"expert mode", 98, 1},
    {"protocol", 99, 1},
    {"packed flags", 100, 1},
    {"date of the last directory scan", 101, 6},
    {"security level", 107, 1},
    {"times on", 108, 2},
    {"page length", 110, 1},
    {"uploads", 111, 2},
    {"downloads", 113, 2},
    {"daily download bytes", 115, 8},
    {"user comment", 123, 30},
    {"sysop comment", 153, 30},
    {"elapsed time on", 183, 2},
    {"registration expiry date", 185, 6},
    {"expired security level", 191, 1},
    {"last conference (below 10)", 192, 1},
    {"conference registration flags", 193, 5},
    {"expired registration flags", 198, 5},
    {"user-selected conference flags", 203, 5},
    {"total bytes downloaded", 208, 8},
    {"total bytes uploaded", 216, 8},
    {"delete flag", 224, 1},
    {"last message read, conferences 0 to 39", 225, 160},
    {"USERS.INF record number", 385, 4},
    {"packed flags 2", 389, 1},
    {"reserved", 390, 8},
    {"last conference (10 and above)", 398, 2},
};

const Field& FieldNamed(const std::string& name) {
  for (const Field& f : kLayout)
    if (name == f.name) return f;
  ADD_FAILURE() << "no field " << name;
  return kLayout.front();
}

void Put(std::string& record, const std::string& field, const std::string& bytes) {
  const Field& f = FieldNamed(field);
  ASSERT_EQ(bytes.size(), f.width) << field;
  record.replace(f.offset, f.width, bytes);
}

std::string Word(uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A record whose every field holds bytes of its own (so a field carried into another shows),
// with the name, level, counts and flag byte given.
std::string LayoutRecord(const std::string& name, uint8_t level, uint16_t uploads,
                         uint16_t downloads, uint8_t flags) {
  std::string record(400, '\0');
  for (size_t k = 0; k < kLayout.size(); ++k)
    for (size_t i = 0; i < kLayout[k].width; ++i)
      record[kLayout[k].offset + i] = static_cast<char>((k * 37 + i * 11 + 3) & 0xFF);
  std::string padded = name;
  padded.resize(25, ' ');
  Put(record, "name", padded);
  Put(record, "security level", std::string(1, static_cast<char>(level)));
  Put(record, "uploads", Word(uploads));
  Put(record, "downloads", Word(downloads));
  Put(record, "packed flags", std::string(1, static_cast<char>(flags)));
  return record;
}

TEST(UsersLayout, TheFieldsCoverTheRecordOnceInOrder) {
  size_t at = 0;
  for (const Field& f : kLayout) {
    EXPECT_EQ(f.offset, at) << f.name;
    at = f.offset + f.width;
  }
  EXPECT_EQ(at, 400u);
}

constexpr uint8_t kCountReset = 0x04;  // options flag 6

struct BoardUser {
  std::string name;
  uint8_t level;
  uint16_t uploads, downloads;
  uint8_t flags;
  bool selected;  // by 20:10:50
};

const std::vector<BoardUser> kUsers = {
    {"HEAVY DOWNLOADER", 20, 7, 40000, 0xA4, true},  {"BELOW THE LIMIT", 20, 7, 49, 0xA4, false},
    {"OTHER LEVEL", 30, 7, 65535, 0x00, false},      {"ALREADY MARKED", 20, 300, 50, 0x01, true},
    {"HIGHEST COUNT", 20, 65535, 65535, 0xFE, true},
};

struct LayoutCase {
  const char* what;
  bool count_reset;
  const char* reread_setting;  // QUORVAN_REREAD_FLAG, or none
  std::set<std::string> changed;
  bool setting_refused = false;
};

TEST(UsersLayout, APassChangesOnlyTheFieldsItIsAskedTo) {
  const LayoutCase cases[] = {
      {"default", false, nullptr, {"security level"}},
      {"count reset", true, nullptr, {"security level", "uploads", "downloads"}},
      {"re-read flag", false, "1", {"security level", "packed flags"}},
      {"both", true, "1", {"security level", "uploads", "downloads", "packed flags"}},
      {"re-read flag off", false, "0", {"security level"}},
      {"re-read flag empty", false, "", {"security level"}},
      {"re-read flag mistyped", false, "yes", {"security level"}, true},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    Board board;
    for (const BoardUser& u : kUsers)
      board.users += LayoutRecord(u.name, u.level, u.uploads, u.downloads, u.flags);
    board.options.flags1 = c.count_reset ? kCountReset : 0;
    InstallBoard(fake, board);
    if (c.reread_setting != nullptr)
      fake.environment.entries.push_back(std::string("QUORVAN_REREAD_FLAG=") + c.reread_setting);
    fake.environment.tail = "20:10:50";
    ASSERT_EQ(RunProgram(fake.Get()), 0);
    const std::string after = fake.ReadFile(kUsersFile);
    ASSERT_EQ(after.size(), board.users.size());

    for (size_t r = 0; r < kUsers.size(); ++r) {
      const BoardUser& u = kUsers[r];
      for (const Field& f : kLayout) {
        const std::string was = board.users.substr(r * 400 + f.offset, f.width);
        const std::string now = after.substr(r * 400 + f.offset, f.width);
        std::string expected = was;
        if (u.selected && c.changed.count(f.name) != 0) {
          const std::string field = f.name;
          if (field == "security level") expected = std::string(1, 10);
          if (field == "uploads" || field == "downloads") expected = Word(0);
          if (field == "packed flags") expected = std::string(1, static_cast<char>(u.flags | 1));
        }
        EXPECT_EQ(now, expected) << u.name << ": " << f.name;
      }
    }
    // The setting's own line, beside what else the host says (a host that keeps no journals).
    std::vector<std::string> told;
    for (const std::string& line : fake.diagnostics)
      if (line.find("QUORVAN_REREAD_FLAG") != std::string::npos) told.push_back(line);
    const std::vector<std::string> refused = {
        "Zelmor: QUORVAN_REREAD_FLAG=yes is neither 0 nor 1; the flag byte of the records is left "
        "alone."};
    EXPECT_EQ(told, c.setting_refused ? refused : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace zelmor::testing

/*
 * Builds byte images of the board's files and installs them on a fake platform. The fixed-layout
 * builders start from a string of the full size and overwrite fields at zero-based offsets, so
 * each size stays constant whatever the field values are; PCBoard.dat is instead grown line by
 * line. InstallBoard calls the builders, writes the results under their host-relative names and
 * adds the environment entry that points to the package.
 */
#include "package_fixture.h"

#include <algorithm>

namespace zelmor::testing {

namespace {

// Cuts longer text and pads shorter text with blanks, so exactly width bytes are replaced:
// NOTICE.TXT in a field of 12 gets two blanks. The field must lie within bytes, or the replacement
// would lengthen the string.
void PutText(std::string& bytes, size_t offset, size_t width, std::string_view text) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  bytes.replace(offset, width, field);
}

// Low byte first: 1000 is 0x03E8 and is stored as E8 03. Both bytes must already exist.
void PutUint16(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// The cast keeps the two's-complement bits, so -1 is stored as FF FF.
void PutInt16(std::string& bytes, size_t offset, int16_t value) {
  PutUint16(bytes, offset, static_cast<uint16_t>(value));
}

}  // namespace

std::string OptionsBytes(const PackageOptions& options) {
  std::string bytes(285, '\0');
  PutText(bytes, 0, 5, "v1.0 ");
  PutInt16(bytes, 23, 3);
  PutInt16(bytes, 25, options.tone_frequency);
  PutInt16(bytes, 27, options.bulletin_max_lines);
  PutText(bytes, 47, 12, options.notice_text_file);
  PutText(bytes, 133, 50, options.bulletin_directory);
  bytes[283] = static_cast<char>(options.flags1);
  bytes[284] = static_cast<char>(options.flags2);
  return bytes;
}

std::string DefaultCatalogText(int record) { return "Record " + std::to_string(record); }

std::string CatalogBytes(const std::map<int, std::string>& overrides) {
  constexpr int kRecords = 214;
  // Record 214 starts at 70 x 214 - 1 = 14979 and ends at the file's size, 15049.
  std::string bytes(70 * kRecords + 69, ' ');
  std::fill_n(bytes.begin(), 69, '#');  // the bytes before record 1 are never read
  for (int n = 1; n <= kRecords; ++n) {
    // Only numbers 1 to 214 are looked up; an override outside them has no effect.
    auto it = overrides.find(n);
    PutText(bytes, 70 * n - 1, 70, it != overrides.end() ? it->second : DefaultCatalogText(n));
  }
  return bytes;
}

std::string RunConfigBytes(std::string_view pcboard_directory) {
  std::string bytes(87, '\0');
  PutText(bytes, 0, 4, "CFG1");
  PutText(bytes, 4, 50, pcboard_directory);
  return bytes;
}

std::string UserRecordBytes(std::string_view name, uint8_t level, uint16_t uploads,
                            uint16_t downloads, int seed) {
  std::string bytes(400, '\0');
  // The pattern goes in first and the known fields overwrite it. With seed 0 the bytes run 1, 8,
  // 15 and so on, modulo 256; each step of seed adds 13 to every byte.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 13 + 1) & 0xFF);
  PutText(bytes, 0, 25, name);
  bytes[107] = static_cast<char>(level);
  PutUint16(bytes, 111, uploads);
  PutUint16(bytes, 113, downloads);
  return bytes;
}

std::string PCBoardDatBytes(std::string_view users_path, int lines) {
  std::string bytes;
  // Every line, the last included, ends in CR LF. With fewer than 29 lines the USERS path is left
  // out altogether.
  for (int n = 1; n <= lines; ++n) {
    if (n == 1)
      bytes += "*** PCBoard Version 15.22 ***";
    else if (n == 29)
      bytes += std::string(users_path);
    else
      bytes += "line " + std::to_string(n);
    bytes += "\r\n";
  }
  return bytes;
}

void InstallBoard(FakePlatform& fake, const Board& board) {
  fake.WriteFile(kOptionsFile, OptionsBytes(board.options));
  fake.WriteFile(kCatalogFile, CatalogBytes(board.catalog_overrides));
  fake.WriteFile(kRunConfigFile, RunConfigBytes("C:\\PCB"));
  fake.WriteFile(kPCBoardDatFile, PCBoardDatBytes("C:\\PCB\\MAIN\\USERS"));
  fake.WriteFile(kUsersFile, board.users);
  // The entry is appended, so installing twice on one platform leaves two QUORVAN entries.
  fake.environment.entries.push_back(board.no_share_check ? "QUORVAN=C:\\QUORVAN;NS"
                                                          : "QUORVAN=C:\\QUORVAN");
}

}  // namespace zelmor::testing

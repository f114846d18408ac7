// Builders of the package's and PCBoard's files for tests: the options record, the message
// catalog, the run configuration, PCBoard.dat and user records, and a whole small board under
// the fake platform's drive C.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fake_platform.h"

namespace zelmor::testing {

struct PackageOptions {
  uint8_t flags1 = 0x00;  // byte 283: flag 1 is 0x80, flag 2 (sound) 0x40, 5 (notices) 0x08,
                          // 6 (count reset) 0x04
  uint8_t flags2 = 0x00;  // byte 284
  int16_t tone_frequency = 1000;
  int16_t bulletin_max_lines = 100;
  std::string notice_text_file = "NOTICE.TXT";
  std::string bulletin_directory;  // blank: the bulletin lies in the current directory
};

// The 285 bytes of Quorvan.opt.
std::string OptionsBytes(const PackageOptions& options = {});

// The text every catalog record n holds unless overridden: "Record <n>".
std::string DefaultCatalogText(int record);
// A catalog holding records 1 to 214 (record n at zero-based offset 70 x n - 1).
std::string CatalogBytes(const std::map<int, std::string>& overrides = {});

// One 87-byte Quorvan.cfg record with the PCBoard directory (blank-padded to 50).
std::string RunConfigBytes(std::string_view pcboard_directory);

// A 400-byte user record. Bytes the program does not use are filled with a pattern derived
// from seed, so a test can see that they come back unchanged.
std::string UserRecordBytes(std::string_view name, uint8_t level, uint16_t uploads,
                            uint16_t downloads, int seed = 0);

// PCBoard.dat: `lines` lines ("line N" each), line 1 a version line, line 29 the USERS path.
std::string PCBoardDatBytes(std::string_view users_path, int lines = 100);

// The package in C:\QUORVAN (QUORVAN=C:\QUORVAN;NS in the environment), PCBoard in C:\PCB with
// PCBoard.dat naming C:\PCB\MAIN\USERS, and the given USERS bytes.
struct Board {
  PackageOptions options;
  std::string users;
  std::map<int, std::string> catalog_overrides;
  bool no_share_check = true;
};
void InstallBoard(FakePlatform& fake, const Board& board = {});

// Host-relative (below drive C) names of the board's files.
inline constexpr const char* kOptionsFile = "QUORVAN/Quorvan.opt";
inline constexpr const char* kCatalogFile = "QUORVAN/Quorvan.dat";
inline constexpr const char* kRunConfigFile = "QUORVAN/Quorvan.cfg";
inline constexpr const char* kPCBoardDatFile = "PCB/PCBOARD.DAT";
inline constexpr const char* kUsersFile = "PCB/MAIN/USERS";

}  // namespace zelmor::testing

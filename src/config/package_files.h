// The package's own files as this package makes them: the options record, the run
// configuration, the message catalog with its texts, the notice text and a rule file. The demo
// board and zelmor-setup both write them from here, byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor {

// The choices a sysop makes for the options record.
struct PackageChoices {
  bool sound = true;
  bool notices = true;
  bool count_reset = true;
  int16_t bulletin_max_lines = 400;
  int16_t tone_frequency = 880;
  std::string notice_text_file = "NOTICE.TXT";  // a name in the home directory, 12 bytes at most
  std::string bulletin_directory = "C:\\PCB\\GEN\\";  // ends in "\", 50 bytes at most
  std::string sysop_name = "SYSOP";  // kept for the package's other programs, 18 bytes at most
};

// The 285 bytes of Quorvan.opt.
std::string PackageOptionsBytes(const PackageChoices& choices);
// One 87-byte record of Quorvan.cfg naming the PCBoard directory (no trailing "\", 50 bytes at
// most).
std::string PackageRunConfigBytes(std::string_view pcboard_directory);

// The highest catalog record the package writes.
inline constexpr int kPackageCatalogRecords = 214;
// The catalog texts by record number (every record the programs show).
const std::map<int, std::string>& PackageCatalogTexts();
// Quorvan.dat: record n at zero-based offset 70 x n - 1, blank-padded.
std::string PackageCatalogBytes();

// The text every downgrade notice carries (CR LF lines).
std::string PackageNoticeTextBytes();

// A rule written as its file line, "Sec:NewSec:MaxDownloads".
struct PackageRule {
  int sec = 0;
  int new_sec = 0;
  int max_downloads = 0;
};
// A rule file: one rule per CR LF line, in order.
std::string RuleFileBytes(const std::vector<PackageRule>& rules);

}  // namespace zelmor

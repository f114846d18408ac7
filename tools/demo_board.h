// The demo board: a complete small board on a mapped drive C (the package in C:\QUORVAN,
// PCBoard in C:\PCB) with plausible users, for trying Zelmor and for the benchmark.
//
// Folder layout below the board's root (the host folder that drive C maps to):
//   QUORVAN/Quorvan.opt   the options record (285 bytes)
//   QUORVAN/Quorvan.cfg   one run configuration record (87 bytes), PCBoard directory C:\PCB
//   QUORVAN/Quorvan.dat   the message catalog (record n at zero-based offset 70 x n - 1)
//   QUORVAN/NOTICE.TXT    the text every downgrade notice carries
//   QUORVAN/RULES.TXT     the demo's rule file
//   PCB/PCBOARD.DAT       PCBoard's configuration, line 29 naming C:\PCB\MAIN\USERS
//   PCB/MAIN/USERS        the users, 400 bytes each
//   PCB/MAIN/USERS.BEFORE a copy of the users as written, to show the changes afterwards
//   PCB/GEN/              the bulletin folder (the options name C:\PCB\GEN\)
//   Txt2Msg               the stand-in notice poster, when one is given
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/package_files.h"

namespace zelmor::demo {

// One user as the board's rules see it.
struct DemoUser {
  std::string name;  // upper case, at most 25 characters
  uint8_t level = 0;
  uint16_t uploads = 0;  // PCBoard's counts are unsigned words
  uint16_t downloads = 0;
};

struct DemoRule {
  int sec = 0;
  int new_sec = 0;
  int max_downloads = 0;
};

// The rules of the demo's RULES.TXT, in file order.
const std::vector<DemoRule>& DemoRules();

// Options the demo board is made with.
inline constexpr bool kSoundOn = true;
inline constexpr bool kNoticesOn = true;
inline constexpr bool kCountResetOn = true;
inline constexpr int16_t kBulletinMaxLines = 400;
inline constexpr int16_t kToneFrequency = 880;
inline constexpr std::string_view kNoticeTextFile = "NOTICE.TXT";
inline constexpr std::string_view kBulletinDirectory = "C:\\PCB\\GEN\\";
inline constexpr std::string_view kPCBoardDirectory = "C:\\PCB";
inline constexpr std::string_view kUsersDosPath = "C:\\PCB\\MAIN\\USERS";
inline constexpr int kPCBoardDatLines = 120;
inline constexpr int kCatalogRecords = 214;

// The package choices the demo board is made with.
PackageChoices DemoChoices(bool notices_on = kNoticesOn);

// The file contents, byte for byte.
std::string OptionsFileBytes(bool notices_on = kNoticesOn);
std::string RunConfigFileBytes();
// The catalog texts by record number (every record the program shows).
const std::map<int, std::string>& CatalogTexts();
std::string CatalogFileBytes();
std::string PCBoardDatBytes();
std::string RulesFileBytes();
std::string NoticeTextBytes();

// One plausible 400-byte user record; the bytes the program does not interpret are derived
// from the record number, so that every record differs.
std::string UserRecordBytes(const DemoUser& user, uint64_t record);
DemoUser UserFromRecord(std::string_view record);

// The users of a board of `count` records: the first is the sysop, the others are made up.
// About `selected_share` of all records are at a rule's level with a download count at or
// above its limit. The same count and seed always give the same users.
class UserMaker {
 public:
  UserMaker(uint64_t seed, double selected_share);
  DemoUser Next();

 private:
  uint64_t Random();
  double Uniform();  // [0, 1)

  uint64_t state_;
  double selected_share_;
  uint64_t made_ = 0;
};

// What the demo rules do to one user, in rule order and with the demo's options (count reset
// on): the number of selections (0 when the user is left alone) and the user afterwards.
int ApplyDemoRules(DemoUser* user);

struct UsersSummary {
  uint64_t records = 0;
  uint64_t expected_selections = 0;  // what a pass with the demo rules selects
};

// Writes `count` user records to host_path (replacing it). Throws std::runtime_error when the
// file cannot be written.
UsersSummary WriteUsersFile(const std::string& host_path, uint64_t count, uint64_t seed,
                            double selected_share);

struct BoardOptions {
  uint64_t users = 320;
  uint64_t seed = 1994;
  double selected_share = 0.11;
  std::string txt2msg;  // host path of the stand-in to place at the board's root ("": none)
  bool keep_before_copy = true;
  bool notices_on = kNoticesOn;
  // Without the package's files: a board as PCBoard alone leaves it (PCBoard.dat, the users
  // and the bulletin folder), for zelmor-setup to make them.
  bool package_files = true;
};

// Writes the whole board into the folder at root, replacing it when it is empty or holds an
// earlier board. Throws std::runtime_error (also for a folder that holds anything else).
UsersSummary WriteDemoBoard(const std::string& root, const BoardOptions& options);

// One record that differs between two users files.
struct UserChange {
  uint64_t record = 0;
  DemoUser before;
  DemoUser after;
  bool other_bytes_changed = false;  // a byte outside level and counts differs
};

struct UsersComparison {
  std::vector<UserChange> changes;
  uint64_t before_length = 0;
  uint64_t after_length = 0;
};

// Compares two users files record by record. Throws std::runtime_error when one cannot be read.
UsersComparison CompareUsersFiles(const std::string& before_path, const std::string& after_path);

// The lines that say how to run zelmor on the board whose drive C is the host folder c, in the
// syntax of the host's shell: POSIX sh, or cmd on Windows (where the programs are called by
// their path in programs_folder, since the board's folder is not on PATH).
enum class HintShell { kPosix, kCmd };
std::string RunItHint(const std::string& c, HintShell shell, const std::string& programs_folder);

// Writes bytes to host_path, replacing it. Throws std::runtime_error.
void WriteFile(const std::string& host_path, std::string_view bytes);

}  // namespace zelmor::demo

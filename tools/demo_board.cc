// The demo board's files: options, run configuration, catalog wording, PCBoard.dat, the rule
// file, the notice text and the users; and the comparison of a users file with its copy.
#include "demo_board.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "enforce/user_record.h"

namespace zelmor::demo {

namespace {

// The user record fields the program reads and writes (the others are only carried through).
constexpr size_t kUserRecordSize = UserRecord::kSize;
// These offsets come from UserRecord, so the demo writes the name, level and counts where the
// program looks for them. The literal offsets in UserRecordBytes do not follow UserRecord and have
// to be kept clear of these fields by hand.
constexpr size_t kNameOffset = UserRecord::kUserNameOffset, kNameWidth = UserRecord::kUserNameWidth;
constexpr size_t kLevelOffset = UserRecord::kSecurityLevelOffset;
constexpr size_t kUploadsOffset = UserRecord::kUploadCountOffset;
constexpr size_t kDownloadsOffset = UserRecord::kDownloadCountOffset;

// Cuts or blank-pads the text to exactly the field's width before replacing, so the record keeps
// its length and later offsets stay valid. The field must lie wholly inside the bytes already
// there.
void PutText(std::string& bytes, size_t offset, size_t width, std::string_view text) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  bytes.replace(offset, width, field);
}

// Low byte first: 1375 is 0x055F and is stored as 5F 05. The buffer must already reach past offset
// + 1, since the bytes are assigned in place and not appended.
void PutInt16(std::string& bytes, size_t offset, int16_t value) {
  auto v = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<char>(v & 0xFF);
  bytes[offset + 1] = static_cast<char>(v >> 8);
}

void PutInt32(std::string& bytes, size_t offset, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Each byte goes through uint8_t because char may be signed: a stored 0x9C would otherwise widen
// to a negative number and spoil the high byte.
uint16_t GetUint16(std::string_view bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               (static_cast<uint8_t>(bytes[offset + 1]) << 8));
}

// One step of the SplitMix64 generator: it advances the caller's state and returns a mixed copy.
// The same starting state gives the same sequence, so adding, dropping or moving a call changes
// every value drawn after it.
uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Yields exactly `width` characters, zero-padded on the left and keeping the last digits of a
// longer number: (7, 2) gives "07" and (1234, 2) gives "34".
std::string Digits(uint64_t value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text.substr(text.size() - width);
}

// UserMaker::Next pairs this table with kLastNames, and its multiplier 617 suits their 40 x 40
// pairs. If a table is resized, the multiplier must still share no factor with the new product, or
// some pairs never come up.
constexpr std::array<std::string_view, 40> kFirstNames = {
    "ALAN",   "BARBARA", "CARL",    "DIANE",    "EDGAR",   "FRAN",    "GORDON",  "HELEN",
    "IRVING", "JUDITH",  "KEITH",   "LORNA",    "MARVIN",  "NADINE",  "OSCAR",   "PAULA",
    "QUINN",  "ROSALIE", "STUART",  "TERESA",   "ULRIC",   "VERNA",   "WALLACE", "WINONA",
    "YVES",   "ZELDA",   "BERNARD", "CLAUDIA",  "DOUGLAS", "ESTHER",  "FLOYD",   "GLENDA",
    "HOMER",  "IRENE",   "JASPER",  "KATHLEEN", "LESTER",  "MILDRED", "NORRIS",  "OPAL"};
constexpr std::array<std::string_view, 40> kLastNames = {
    "ABERNATHY",  "BLACKWOOD", "CARRADINE",  "DUNMORE",   "ELLSWORTH", "FAIRCHILD",    "GRISWOLD",
    "HALVERSON",  "IRONSIDE",  "JAMISON",    "KETTERING", "LANGSTON",  "MERRIWEATHER", "NORDQUIST",
    "OAKHURST",   "PEMBERTON", "QUIMBY",     "ROCKWELL",  "STANHOPE",  "THORNBURY",    "UPCHURCH",
    "VANDERMEER", "WHITLOCK",  "YARBOROUGH", "ZIMMERLY",  "ASHCROFT",  "BRANNIGAN",    "COLDWELL",
    "DRISCOLL",   "EVERHART",  "FENWICK",    "GALLOWAY",  "HOLLISTER", "KINCAID",      "LOCKHART",
    "MACINTYRE",  "NETHERTON", "OSBORNE",    "PRESCOTT",  "RADCLIFFE"};
constexpr std::array<std::string_view, 16> kCities = {
    "MAPLE HOLLOW, OR", "CEDAR BLUFF, KS",   "PINE RIDGE, MN", "FOX CREEK, TX",
    "STONEBRIDGE, OH",  "WILLOW BEND, GA",   "ELK HAVEN, MT",  "HARBOR POINT, ME",
    "COPPER FLATS, AZ", "LAUREL GLEN, VA",   "MILL RIVER, WI", "BIRCHWOOD, NY",
    "SILVER LAKE, NV",  "GRANITE FALLS, CO", "OWL CREEK, TN",  "SANDY SHORE, FL"};
constexpr std::array<std::string_view, 8> kComments = {
    "Calls late at night",      "Runs a club newsletter",
    "Asked about the GIF area", "Member since opening",
    "Ham radio operator",       "Pays by the quarter",
    "Door game regular",        ""};

}  // namespace

// Each rule is the level it applies to, the level it moves to and the download limit. The rules
// stand in ascending order and move a user down, so one moved by a rule has already passed the
// rule for the new level.
const std::vector<DemoRule>& DemoRules() {
  static const std::vector<DemoRule> rules = {{20, 10, 50}, {30, 20, 100}, {40, 30, 250}};
  return rules;
}

// Only the notices switch varies. The count reset is taken from kCountResetOn, the constant
// ApplyDemoRules also tests, so the options file and the expected selections agree on whether
// counts are cleared.
PackageChoices DemoChoices(bool notices_on) {
  PackageChoices choices;
  choices.sound = kSoundOn;
  choices.notices = notices_on;
  choices.count_reset = kCountResetOn;
  choices.bulletin_max_lines = kBulletinMaxLines;
  choices.tone_frequency = kToneFrequency;
  choices.notice_text_file = std::string(kNoticeTextFile);
  choices.bulletin_directory = std::string(kBulletinDirectory);
  choices.sysop_name = "DEMO BOARD SYSOP";
  return choices;
}

std::string OptionsFileBytes(bool notices_on) {
  return PackageOptionsBytes(DemoChoices(notices_on));
}

std::string RunConfigFileBytes() { return PackageRunConfigBytes(kPCBoardDirectory); }

const std::map<int, std::string>& CatalogTexts() { return PackageCatalogTexts(); }

std::string CatalogFileBytes() { return PackageCatalogBytes(); }

std::string PCBoardDatBytes() {
  // Line 1 is the version line and line 29 the users file; the others are the kind of values
  // PCBoard keeps there (paths, switches, numbers), none of which Zelmor reads.
  std::vector<std::string> lines = {
      "*** PCBoard Version 15.22 ***",
      "SYSOP",
      "",  // no password kept for the demo
      "-1",
      "0",
      "C:\\PCB\\MAIN\\",
      "C:\\PCB\\HELP\\",
      "C:\\PCB\\GEN\\",
      "C:\\PCB\\NODES\\",
      "C:\\PCB\\WORK\\",
      "1",
      "38400",
      "-1",
      "COM1",
      "ATZ",
      "ATS0=0",
      "ATH1",
      "ATH0",
      "0",
      "-1",
      "C:\\PCB\\MAIN\\MSGS",
      "C:\\PCB\\MAIN\\CALLER",
      "C:\\PCB\\MAIN\\CNAMES",
      "C:\\PCB\\MAIN\\PWRD",
      "C:\\PCB\\MAIN\\FSEC",
      "C:\\PCB\\MAIN\\UPSEC",
      "C:\\PCB\\MAIN\\TCAN",
      "C:\\PCB\\MAIN\\WELCOME",
      std::string(kUsersDosPath),
      "C:\\PCB\\MAIN\\USERS.INF",
      "C:\\PCB\\MAIN\\NEWUSER",
      "C:\\PCB\\MAIN\\CLOSED",
      "C:\\PCB\\MAIN\\WARNING",
      "C:\\PCB\\MAIN\\EXPIRED",
      "C:\\PCB\\MAIN\\USERNET.DAT",
      "C:\\PCB\\MAIN\\CONFINTR",
      "C:\\PCB\\MAIN\\BLT.LST",
      "C:\\PCB\\MAIN\\SCRIPT.LST",
      "C:\\PCB\\MAIN\\DIR.LST",
      "C:\\PCB\\MAIN\\DOOR.LST",
      "C:\\PCB\\MAIN\\PROTOCOL.DAT",
      "C:\\PCB\\MAIN\\PCBML.DAT",
      "C:\\PCB\\MAIN\\CMD.LST",
      "C:\\PCB\\MAIN\\NEWS",
      "C:\\PCB\\MAIN\\LOGOFF",
      "C:\\PCB\\MAIN\\GROUP",
      "C:\\PCB\\MAIN\\EVENT.DAT",
      "C:\\PCB\\MAIN\\PCBTEXT",
      "C:\\PCB\\MAIN\\COLOR.DEF",
      "C:\\PCB\\MAIN\\CNAMES.@@@",
      "C:\\PCB\\UPLOAD\\",
      "C:\\PCB\\PRIVUPLD\\",
      "0",
      "110",
      "100",
      "10",
      "20",
      "30",
      "40",
      "60",
      "-1",
      "0",
      "-1",
      "-1",
      "0",
      "23:00",
      "05:00",
      "00:00",
      "23:59",
      "-1",
      "0",
      "15",
      "60",
      "90",
      "120",
      "-1",
      "0",
      "-1",
      "0",
      "MAPLE HOLLOW NIGHT OWL",
      "MAPLE HOLLOW, OR",
      "Welcome to the Night Owl!",
      "0",
      "-1",
      "3",
      "2048",
      "5",
      "-1",
      "0",
      "0",
      "-1",
      "C:\\PCB\\MAIN\\PCBFILER.DEF",
      "C:\\PCB\\MAIN\\PCBPROT.DAT",
      "C:\\PCB\\MAIN\\PCBCMDS.LST",
      "C:\\PCB\\TEMP\\",
      "8",
      "-1",
      "0",
      "1",
      "3",
      "0",
      "-1",
      "C:\\PCB\\MAIN\\ALLFILES.LST",
      "C:\\PCB\\MAIN\\STATS.DAT",
      "C:\\PCB\\MAIN\\CHAT.DAT",
      "4",
      "0",
      "-1",
      "300",
      "2400",
      "14400",
      "28800",
      "-1",
      "0",
      "C:\\PCB\\MAIN\\QWK.DAT",
      "NIGHTOWL",
      "0",
      "-1",
  };
  // Brings the list to exactly kPCBoardDatLines, filling with "0" lines; a list longer than that
  // would lose its tail.
  lines.resize(kPCBoardDatLines, "0");
  std::string bytes;
  // Every line ends in CR LF, the last one included.
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Built from the same table ApplyDemoRules walks, so a changed rule reaches both the written file
// and the expected number of selections.
std::string RulesFileBytes() {
  std::vector<PackageRule> rules;
  for (const DemoRule& rule : DemoRules())
    rules.push_back({rule.sec, rule.new_sec, rule.max_downloads});
  return RuleFileBytes(rules);
}

std::string NoticeTextBytes() { return PackageNoticeTextBytes(); }

// The filler depends on the record number alone, not on the user or the board's seed, so boards
// made with different seeds carry the same filler in the same record. Only the name, level and two
// counts come from `user`.
std::string UserRecordBytes(const DemoUser& user, uint64_t record) {
  // A plausible layout for the bytes the program carries through: city, phones, dates,
  // counters, two comment lines, flags and bit maps. Nothing in it is interpreted.
  uint64_t state = record * 0x5851F42D4C957F2Dull + 17;
  // Draws from 0 to n - 1; n must not be zero. Each call advances the shared state, so a new draw
  // in the middle changes the filler that follows it.
  auto random = [&](uint64_t n) { return SplitMix(state) % n; };
  // Starts as zeros at full size: the Put functions write in place, and bytes that nothing below
  // sets stay zero.
  std::string bytes(kUserRecordSize, '\0');
  PutText(bytes, kNameOffset, kNameWidth, user.name);
  PutText(bytes, 25, 24, kCities[random(kCities.size())]);
  PutText(bytes, 49, 12, "");  // no password kept for the demo
  // Drawn once, from 200 to 899, so both phone numbers share the area code.
  std::string area = Digits(200 + random(700), 3);
  PutText(bytes, 61, 13, area + "-555-" + Digits(random(10000), 4));
  PutText(bytes, 74, 13, area + "-555-" + Digits(random(10000), 4));
  // Month, day and year in six digits. The day stops at 28, so the date exists in every month.
  std::string last_on = Digits(1 + random(12), 2) + Digits(1 + random(28), 2) + "95";
  PutText(bytes, 87, 6, last_on);
  PutText(bytes, 93, 5, Digits(random(24), 2) + ":" + Digits(random(60), 2));
  bytes[98] = random(3) == 0 ? 'Y' : 'N';       // expert mode
  bytes[99] = "ZXYG"[random(4)];                // protocol
  bytes[100] = static_cast<char>(random(256));  // packed switches
  PutText(bytes, 101, 6, last_on);              // last new-files scan
  bytes[kLevelOffset] = static_cast<char>(user.level);
  PutInt16(bytes, 108, static_cast<int16_t>(1 + random(900)));  // times on
  bytes[110] = 23;                                              // page length
  PutInt16(bytes, kUploadsOffset, static_cast<int16_t>(user.uploads));
  PutInt16(bytes, kDownloadsOffset, static_cast<int16_t>(user.downloads));
  PutInt32(bytes, 115, static_cast<int32_t>(random(4096)));  // kilobytes downloaded today
  PutText(bytes, 123, 30, kComments[random(kComments.size())]);
  PutText(bytes, 153, 30, "");
  PutInt16(bytes, 183, static_cast<int16_t>(random(60)));  // minutes used today
  PutText(bytes, 185, 6, "000000");                        // no expiry
  bytes[191] = 10;                                         // level after expiry
  bytes[192] = static_cast<char>(random(8));               // last conference
  for (size_t i = 193; i < 225; ++i) bytes[i] = static_cast<char>(random(256));  // conferences
  PutInt32(bytes, 225, static_cast<int32_t>(random(1 << 20)));  // bytes downloaded in total
  PutInt32(bytes, 229, static_cast<int32_t>(random(1 << 18)));  // bytes uploaded in total
  bytes[233] = 'N';                                             // delete flag
  PutInt32(bytes, 234, static_cast<int32_t>(record + 1));       // messages index
  return bytes;
}

// Reads back the four fields that UserRecordBytes takes from a DemoUser. Trailing blanks and zero
// bytes are stripped from the name, so either kind of padding gives the same text.
DemoUser UserFromRecord(std::string_view record) {
  DemoUser user;
  std::string name(record.substr(kNameOffset, kNameWidth));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  user.name = name;
  // Through uint8_t, so a level above 127 does not turn negative where char is signed.
  user.level = static_cast<uint8_t>(record[kLevelOffset]);
  user.uploads = GetUint16(record, kUploadsOffset);
  user.downloads = GetUint16(record, kDownloadsOffset);
  return user;
}

// The seed and the share together fix the whole sequence of users. The share is meant as a part of
// all users; Next converts it to a chance among those at a rule's level.
UserMaker::UserMaker(uint64_t seed, double selected_share)
    : state_(seed), selected_share_(selected_share) {}

uint64_t UserMaker::Random() { return SplitMix(state_); }

// Keeps the top 53 bits, as many as a double holds exactly, and scales them into 0 up to but not
// including 1. Next relies on that bound: it takes the logarithm of 1 minus this value, which
// therefore never reaches zero.
double UserMaker::Uniform() { return static_cast<double>(Random() >> 11) * 0x1.0p-53; }

DemoUser UserMaker::Next() {
  uint64_t index = made_++;
  DemoUser user;
  // The first user is fixed and returned before any draw, so the seed's sequence begins with the
  // second. No demo rule names level 110, so this user is never selected.
  if (index == 0) return DemoUser{"SYSOP", 110, 412, 1375};
  // Every name appears once among the first 1600 users (617 is prime to 40 x 40).
  uint64_t pick = (index * 617) % (kFirstNames.size() * kLastNames.size());
  // The remainder picks the first name and the quotient the last: index 1 gives pick 617, which is
  // 15 x 40 + 17, so ROSALIE PEMBERTON.
  user.name = std::string(kFirstNames[pick % kFirstNames.size()]);
  // About one user in five gets a middle initial. The letter is drawn only then, so the number of
  // draws differs from user to user.
  if (Random() % 5 == 0) user.name += std::string(" ") + static_cast<char>('A' + Random() % 26);
  user.name += " " + std::string(kLastNames[pick / kFirstNames.size()]);

  // Must equal the sum of the bands below for the levels that have a rule: 0.46 at 20, 0.24 at 30
  // and 0.12 at 40. If the bands change without it, the part of users selected drifts from
  // selected_share_.
  constexpr double kRuleLevelShare = 0.82;  // the users at 20, 30 and 40 below
  double level_pick = Uniform();
  user.level = level_pick < 0.12   ? 10
               : level_pick < 0.58 ? 20
               : level_pick < 0.82 ? 30
               : level_pick < 0.94 ? 40
                                   : 110;
  // Zero stands for a level without a rule, here 10 and 110, so a rule with a limit of zero would
  // be taken for none.
  int limit = 0;
  for (const DemoRule& rule : DemoRules())
    if (rule.sec == user.level) limit = rule.max_downloads;
  // A user at a rule's level is selected with chance selected_share_ / 0.82: a share of 0.1 gives
  // about 0.122 there, which is again 0.1 of all users. The chance is capped at 1, so no more than
  // about 82 percent can be selected.
  int downloads = 0;
  if (limit == 0) {
    downloads = static_cast<int>(Random() % (user.level == 110 ? 900 : 60));
  } else if (Uniform() < std::min(1.0, selected_share_ / kRuleLevelShare)) {
    // Starts at the limit and adds an exponentially distributed excess averaging 0.4 of it, so the
    // rule matches even when the excess is zero. With a limit of 50 the average is near 70, with a
    // few users far higher.
    downloads = limit + static_cast<int>(-std::log(1.0 - Uniform()) * limit * 0.4);
  } else {
    // The power of 1.5 leans toward low counts, and the result stays below the limit: with a limit
    // of 50, a draw of 0.5 gives 49 x 0.354, cut to 17.
    downloads = static_cast<int>((limit - 1) * std::pow(Uniform(), 1.5));
  }
  // The count is stored as a signed 16-bit number, so 32767 is the most that fits. The present
  // limits stay far below it; the cap matters if a rule with a much larger limit is added.
  downloads = std::min(downloads, 32767);
  user.downloads = static_cast<uint16_t>(downloads);
  user.uploads = static_cast<uint16_t>(downloads / 6 + static_cast<int>(Random() % 10));
  return user;
}

// Applies the rules in table order to the user in place and returns how many matched. The loop
// goes on after a match, so order matters: with the table reversed and no count reset, a level 40
// user with 300 downloads would fall to 10 and count three times.
int ApplyDemoRules(DemoUser* user) {
  int selections = 0;
  for (const DemoRule& rule : DemoRules()) {
    // Reaching the limit is enough: at level 20, 50 downloads select the user and 49 do not.
    if (user->level != rule.sec || user->downloads < rule.max_downloads) continue;
    ++selections;
    if (kCountResetOn) user->uploads = user->downloads = 0;
    user->level = static_cast<uint8_t>(rule.new_sec);
  }
  return selections;
}

// Replaces whatever the file held. Binary mode keeps the CR LF pairs and record bytes from being
// translated on Windows.
void WriteFile(const std::string& host_path, std::string_view bytes) {
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, because buffered bytes may fail only when flushed. A failed open
  // leaves the stream in error too, so the one test covers opening, writing and closing.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + host_path);
}

// Makes the users one after another, writes them in chunks so that memory does not grow with the
// count, and adds up the selections the rules should make. A count of zero leaves an empty file.
UsersSummary WriteUsersFile(const std::string& host_path, uint64_t count, uint64_t seed,
                            double selected_share) {
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + host_path);
  UserMaker maker(seed, selected_share);
  UsersSummary summary;
  std::string chunk;
  constexpr size_t kChunkRecords = 2048;
  chunk.reserve(kChunkRecords * kUserRecordSize);
  for (uint64_t record = 0; record < count; ++record) {
    DemoUser user = maker.Next();
    // The bytes must be taken before ApplyDemoRules, which changes the user; the other way round
    // the file would hold users already moved.
    chunk += UserRecordBytes(user, record);
    summary.expected_selections += static_cast<uint64_t>(ApplyDemoRules(&user));
    if (chunk.size() >= kChunkRecords * kUserRecordSize) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  // Writes the last, partly filled chunk, which is empty when the count is a multiple of
  // kChunkRecords.
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + host_path);
  summary.records = count;
  return summary;
}

// Checks the folder, empties it, then writes the package files, the PCBoard files and the optional
// extras. An error throws and leaves what was written so far; the returned summary comes from
// WriteUsersFile.
UsersSummary WriteDemoBoard(const std::string& root, const BoardOptions& options) {
  namespace fs = std::filesystem;
  const fs::path base(root);
  // Only an earlier demo board is replaced; a board without the package's files is written
  // only into an empty folder, since nothing tells it from a real one.
  const bool earlier = options.package_files && fs::exists(base / "QUORVAN/Quorvan.opt");
  // Has to come before remove_all, which deletes everything under the root. A missing or empty
  // folder passes; any other must hold Quorvan.opt, and the call must ask for package files.
  if (fs::exists(base) && !fs::is_empty(base) && !earlier)
    throw std::runtime_error(root + " holds files but no demo board; not replacing it");
  fs::remove_all(base);
  for (const char* dir : {"PCB/MAIN", "PCB/GEN"}) fs::create_directories(base / dir);
  if (options.package_files) {
    fs::create_directories(base / "QUORVAN");
    // The first file written, and the mark looked for above: if a later step fails, the next call
    // with package files can still replace the unfinished board.
    WriteFile((base / "QUORVAN/Quorvan.opt").string(), OptionsFileBytes(options.notices_on));
    WriteFile((base / "QUORVAN/Quorvan.cfg").string(), RunConfigFileBytes());
    WriteFile((base / "QUORVAN/Quorvan.dat").string(), CatalogFileBytes());
    WriteFile((base / "QUORVAN/NOTICE.TXT").string(), NoticeTextBytes());
    WriteFile((base / "QUORVAN/RULES.TXT").string(), RulesFileBytes());
  }
  WriteFile((base / "PCB/PCBOARD.DAT").string(), PCBoardDatBytes());
  const fs::path users = base / "PCB/MAIN/USERS";
  UsersSummary summary =
      WriteUsersFile(users.string(), options.users, options.seed, options.selected_share);
  // Copied before anything has run on the board, so it can serve as the earlier side in
  // CompareUsersFiles.
  if (options.keep_before_copy) fs::copy_file(users, base / "PCB/MAIN/USERS.BEFORE");
  if (!options.txt2msg.empty()) {
    // Txt2Msg, or Txt2Msg.exe on Windows: the name the program looks for.
    const fs::path standin = base / ("Txt2Msg" + fs::path(options.txt2msg).extension().string());
    fs::copy_file(options.txt2msg, standin);
    // Sets the whole mode, whatever the source file had, so that the copy can be started.
    fs::permissions(standin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  }
  return summary;
}

// Compares record by record and stops at the first record that either file lacks in full. Extra
// records or a trailing fragment in one file therefore show only in the two lengths, which a
// caller has to compare as well.
UsersComparison CompareUsersFiles(const std::string& before_path, const std::string& after_path) {
  std::ifstream before(before_path, std::ios::binary);
  if (!before) throw std::runtime_error("cannot read " + before_path);
  std::ifstream after(after_path, std::ios::binary);
  if (!after) throw std::runtime_error("cannot read " + after_path);
  UsersComparison comparison;
  comparison.before_length = std::filesystem::file_size(before_path);
  comparison.after_length = std::filesystem::file_size(after_path);
  std::string a(kUserRecordSize, '\0'), b(kUserRecordSize, '\0');
  for (uint64_t record = 0;; ++record) {
    before.read(a.data(), static_cast<std::streamsize>(a.size()));
    after.read(b.data(), static_cast<std::streamsize>(b.size()));
    if (before.gcount() != static_cast<std::streamsize>(a.size()) ||
        after.gcount() != static_cast<std::streamsize>(b.size()))
      break;
    if (a == b) continue;
    UserChange change{record, UserFromRecord(a), UserFromRecord(b), false};
    // Only the level byte and the bytes from the upload count to the end of the download count may
    // differ. The range assumes the download count directly follows the upload count; anything
    // placed between them would pass as an expected change.
    for (size_t i = 0; i < kUserRecordSize; ++i) {
      bool field = i == kLevelOffset || (i >= kUploadsOffset && i < kDownloadsOffset + 2);
      if (!field && a[i] != b[i]) change.other_bytes_changed = true;
    }
    comparison.changes.push_back(change);
  }
  return comparison;
}

// Returns text to print and runs nothing. `programs_folder` is used only for Command Prompt; the
// POSIX text names zelmor without a path.
std::string RunItHint(const std::string& c, HintShell shell, const std::string& programs_folder) {
  if (shell == HintShell::kPosix) {
    // The single quotes keep a POSIX shell from dropping the backslash, which would turn
    // C:\QUORVAN into C:QUORVAN.
    return "Run it (zelmor is beside this program):\n  cd " + c + "\n  QUORVAN_DRIVES=C=" + c +
           " QUORVAN='C:\\QUORVAN' zelmor @RULES.TXT\n";
  }
  // cmd keeps quotes in a value that set gives, and takes a folder on another drive only with
  // /d; a program path with a blank is quoted.
  std::string zelmor = programs_folder + "\\zelmor.exe";
  if (zelmor.find(' ') != std::string::npos) zelmor = "\"" + zelmor + "\"";
  return "Run it in Command Prompt (cmd):\n  cd /d " + c + "\n  set QUORVAN_DRIVES=C=" + c +
         "\n  set QUORVAN=C:\\QUORVAN\n  " + zelmor + " @RULES.TXT\n";
}

}  // namespace zelmor::demo

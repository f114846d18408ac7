// The package's own files: the options record, the run configuration, the catalog and its
// texts, the notice text and the rule file.
#include "config/package_files.h"

#include <array>
#include <stdexcept>

#include "foundation/options_record.h"
#include "foundation/run_config_record.h"

namespace zelmor {

namespace {

void PutText(std::string& bytes, size_t offset, size_t width, std::string_view text) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  bytes.replace(offset, width, field);
}

void PutInt16(std::string& bytes, size_t offset, int16_t value) {
  auto v = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<char>(v & 0xFF);
  bytes[offset + 1] = static_cast<char>(v >> 8);
}

// A text centred in width columns, the odd blank to the right.
std::string Centred(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  size_t left = (width - out.size()) / 2;
  out.insert(0, left, ' ');
  out.resize(width, ' ');
  return out;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Pads a line to the given one-based position, so that the next text starts there.
void PadTo(std::string& line, size_t position) {
  if (line.size() < position - 1) line.resize(position - 1, ' ');
}

}  // namespace

std::string PackageOptionsBytes(const PackageChoices& choices) {
  using R = OptionsRecord;
  std::string bytes(R::kSize, '\0');
  PutText(bytes, R::kSignatureOffset, R::kSignatureWidth, R::kSignature);
  PutText(bytes, 5, 18, choices.sysop_name);  // belongs to the package's other programs
  PutInt16(bytes, 23, 3);
  PutInt16(bytes, R::kToneFrequencyOffset, choices.tone_frequency);
  PutInt16(bytes, R::kBulletinMaxLinesOffset, choices.bulletin_max_lines);
  PutText(bytes, R::kNoticeTextFileOffset, R::kNoticeTextFileWidth, choices.notice_text_file);
  PutText(bytes, R::kBulletinDirectoryOffset, R::kBulletinDirectoryWidth,
          choices.bulletin_directory);
  auto set_flag = [&](int flag) {
    size_t byte = R::kFlagsOffset + static_cast<size_t>(flag - 1) / 8;
    bytes[byte] = static_cast<char>(static_cast<uint8_t>(bytes[byte]) | (0x80 >> ((flag - 1) % 8)));
  };
  if (choices.sound) set_flag(R::kSoundFlag);
  if (choices.notices) set_flag(R::kNoticesFlag);
  if (choices.count_reset) set_flag(R::kCountResetFlag);
  return bytes;
}

std::string PackageRunConfigBytes(std::string_view pcboard_directory) {
  using R = RunConfigRecord;
  std::string bytes(R::kSize, ' ');
  PutText(bytes, 0, R::kPCBoardDirectoryOffset, "0001");  // used by the package's other programs
  PutText(bytes, R::kPCBoardDirectoryOffset, R::kPCBoardDirectoryWidth, pcboard_directory);
  return bytes;
}

const std::map<int, std::string>& PackageCatalogTexts() {
  static const std::map<int, std::string> texts = [] {
    std::map<int, std::string> t;
    // The empty-configuration box and its hint.
    t[49] = "Run the package setup to enter the PCBoard directory.";
    t[211] = " Empty Run Configuration";
    t[212] = "The file Quorvan.cfg holds no configuration record,";
    t[213] = "so Zelmor cannot tell where PCBoard keeps its files.";
    t[214] = "No user account has been changed.";
    // Messages on a cleared screen: the title line, then what happened.
    t[87] = "was not found; no user account was changed.";
    t[101] = "Stopped: the run configuration in Quorvan.cfg is empty.";
    t[102] = "Zelmor 1.0  -  Download Limits for PCBoard  -  Quorvandix Package";
    t[103] = "Reading the download rules.";
    // The progress pane: its title, the captions over the values, the divider captions.
    t[104] = " Download Limit Pass";
    t[105] = "User Records";
    t[106] = "Rule Count";
    t[107] = "User Name";
    t[108] = "Downloads";
    t[109] = "Rule Level";
    t[110] = " Users File and Rules";
    t[111] = " Current User";
    t[112] = "Sec Level";
    t[113] = " Results";
    t[114] = " Downgraded";
    t[115] = " Notices";
    t[116] = "Notices are turned off";
    t[117] = "Posting notices through Txt2Msg";
    t[118] = "Pass complete.  Zelmor.BLT lists every user that was moved.";
    // The bulletin header, in PCBoard colour codes.
    constexpr size_t kBoxWidth = 56;
    auto box_line = [&](std::string_view colour, std::string_view text) {
      return "@X09\xBA" + std::string(colour) + Centred(text, kBoxWidth) + "@X09\xBA";
    };
    t[119] = "@X09\xC9" + Repeat('\xCD', kBoxWidth) + "\xBB";
    t[120] = box_line("@X0F", "Zelmor Download Limit Report");
    t[121] = box_line("@X07", "Callers moved to a lower security level because");
    t[122] = box_line("@X07", "their downloads reached the limit of their level");
    t[123] = "@X09\xC8" + Repeat('\xCD', kBoxWidth) + "\xBC";
    std::string heads = "@X0EUser Name";
    PadTo(heads, 37);
    heads += "Downloads";
    PadTo(heads, 52);
    heads += "Old";
    PadTo(heads, 65);
    heads += "New";
    t[124] = heads;
    t[125] = "@X07" + Repeat('\xC4', 63);
    return t;
  }();
  return texts;
}

std::string PackageCatalogBytes() {
  std::string bytes(70 * kPackageCatalogRecords + 69, ' ');
  for (const auto& [record, text] : PackageCatalogTexts()) {
    if (text.size() > 70) throw std::logic_error("catalog record too long");
    PutText(bytes, 70 * static_cast<size_t>(record) - 1, 70, text);
  }
  return bytes;
}

std::string PackageNoticeTextBytes() {
  constexpr std::array<std::string_view, 11> lines = {
      "Hello,",
      "",
      "Your download count has reached the limit set for your security level",
      "on this board, so your account has been moved to a lower level.",
      "",
      "Uploading files of your own is the quickest way back to the higher",
      "level: leave the sysop a comment once you have done so.",
      "",
      "Thank you for calling,",
      "The Sysop",
      ""};
  std::string bytes;
  for (size_t i = 0; i + 1 < lines.size(); ++i) bytes += std::string(lines[i]) + "\r\n";
  return bytes;
}

std::string RuleFileBytes(const std::vector<PackageRule>& rules) {
  std::string bytes;
  for (const PackageRule& rule : rules)
    bytes += std::to_string(rule.sec) + ":" + std::to_string(rule.new_sec) + ":" +
             std::to_string(rule.max_downloads) + "\r\n";
  return bytes;
}

}  // namespace zelmor

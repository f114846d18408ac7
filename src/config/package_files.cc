// The package's own files: the options record, the run configuration, the catalog and its
// texts, the notice text and the rule file.
#include "config/package_files.h"

#include <array>
#include <stdexcept>

#include "foundation/options_record.h"
#include "foundation/run_config_record.h"

namespace zelmor {

namespace {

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
  R record;  // zero bytes where nothing is put
  record.PutText(R::kSignatureOffset, R::kSignatureWidth, R::kSignature);
  record.PutText(5, 18, choices.sysop_name);  // belongs to the package's other programs
  record.PutInt16(23, 3);
  record.PutInt16(R::kToneFrequencyOffset, choices.tone_frequency);
  record.PutInt16(R::kBulletinMaxLinesOffset, choices.bulletin_max_lines);
  record.PutText(R::kNoticeTextFileOffset, R::kNoticeTextFileWidth, choices.notice_text_file);
  record.PutText(R::kBulletinDirectoryOffset, R::kBulletinDirectoryWidth,
                 choices.bulletin_directory);
  auto set_flag = [&](int flag) {
    record.bytes[R::kFlagsOffset + static_cast<size_t>(flag - 1) / 8] |=
        static_cast<uint8_t>(0x80 >> ((flag - 1) % 8));
  };
  if (choices.sound) set_flag(R::kSoundFlag);
  if (choices.notices) set_flag(R::kNoticesFlag);
  if (choices.count_reset) set_flag(R::kCountResetFlag);
  return record.Bytes();
}

std::string PackageRunConfigBytes(std::string_view pcboard_directory) {
  using R = RunConfigRecord;
  R record;
  record.Fill(0, R::kSize, ' ');
  record.PutText(0, R::kPCBoardDirectoryOffset, "0001");  // used by the package's other programs
  record.PutText(R::kPCBoardDirectoryOffset, R::kPCBoardDirectoryWidth, pcboard_directory);
  return record.Bytes();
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
    std::string field = text;
    field.resize(70, ' ');
    bytes.replace(70 * static_cast<size_t>(record) - 1, 70, field);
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

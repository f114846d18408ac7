// A whole pass over arbitrary USERS bytes, checked against a small model of what the pass does:
// the input's first byte chooses the options (notices, count reset) and the rules, the rest is
// the USERS file. The model walks the whole records, applies the rules in order to each, and
// predicts the file afterwards, the bulletin's selection lines and the notices posted.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_board.h"

namespace {

struct Rule {
  int sec, new_sec, max_downloads;
};

struct RuleSet {
  const char* command_tail;
  const char* rule_file;
  std::vector<Rule> rules;
};

const std::vector<RuleSet>& RuleSets() {
  static const std::vector<RuleSet> sets = {
      {"20:10:50", "", {{20, 10, 50}}},
      // One user can be selected twice in one visit.
      {"@RULES.TXT", "20:10:5\r\n\r\n10:5:5\r\n", {{20, 10, 5}, {10, 5, 5}}},
      // The ends of the ranges: every level-0 record, and counts at the top.
      {"@RULES.TXT", "0:255:-32768\r\n255:0:32767\r\n", {{0, 255, -32768}, {255, 0, 32767}}},
      // A rule that leaves the level as it is selects the record on every pass (a limit of 0
      // would be the usage screen).
      {"\\20:20:-1", "", {{20, 20, -1}}},
  };
  return sets;
}

uint16_t Uint16At(const std::string& record, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(record[offset]) |
                               (static_cast<uint8_t>(record[offset + 1]) << 8));
}

std::string Trimmed(std::string text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\0'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

// The name as the notice list gives it back: its line-breaking bytes as DEL, trimmed.
std::string NoticeName(std::string name) {
  for (char& c : name)
    if (c == '\r' || c == '\n' || c == 0x1A) c = 0x7F;
  return Trimmed(name);
}

bool MayBePosted(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '|' || c == '"' || c == '%')
      return false;
  return true;
}

struct Expected {
  std::string users;
  std::vector<std::string> selected_names;  // as stored, one per selection
  std::vector<int> new_levels;
};

Expected Model(const std::string& users, const std::vector<Rule>& rules, bool count_reset) {
  Expected out;
  out.users = users;
  for (size_t at = 0; at + 400 <= users.size(); at += 400) {
    std::string record = users.substr(at, 400);
    const std::string name = record.substr(0, 25);
    for (const Rule& rule : rules) {
      const int level = static_cast<uint8_t>(record[107]);
      if (level != rule.sec || Uint16At(record, 113) < rule.max_downloads) continue;
      out.selected_names.push_back(name);
      out.new_levels.push_back(rule.new_sec);
      record[107] = static_cast<char>(rule.new_sec);
      if (count_reset) record.replace(111, 4, std::string(4, '\0'));
    }
    out.users.replace(at, 400, record);
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const bool notices = choice & 1;
  const bool count_reset = choice & 2;
  const RuleSet& set = RuleSets()[(choice >> 2) % RuleSets().size()];

  zelmor::fuzz::BoardFiles files;
  zelmor::testing::PackageOptions options;
  options.flags1 = static_cast<uint8_t>((notices ? 0x08 : 0) | (count_reset ? 0x04 : 0));
  files.options = zelmor::testing::OptionsBytes(options);
  files.users.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  files.rule_file = set.rule_file;
  zelmor::fuzz::FuzzBoard& board = zelmor::fuzz::Board();
  board.Reset(files);
  const zelmor::fuzz::RunResult result = board.RunProgram(set.command_tail);

  const Expected expected = Model(files.users, set.rules, count_reset);
  ZELMOR_FUZZ_CHECK(result.exit_code == 0, "exit code " + std::to_string(result.exit_code));
  ZELMOR_FUZZ_CHECK(board.Read(zelmor::testing::kUsersFile) == expected.users,
                    "the USERS file is not what the rules make of it");

  // The bulletin: the header's nine lines, one line per selection in order, then the summary.
  const std::vector<std::string> lines = Lines(board.Read("Zelmor.BLT"));
  const size_t selections = expected.selected_names.size();
  ZELMOR_FUZZ_CHECK(lines.size() == 9 + selections + (selections > 0 ? 1 : 0),
                    "the bulletin has " + std::to_string(lines.size()) + " lines for " +
                        std::to_string(selections) + " selections");
  for (size_t i = 0; i < selections; ++i) {
    const std::string& line = lines[9 + i];
    std::string name = expected.selected_names[i];
    for (char& c : name)
      if (c == '\r' || c == '\n' || c == 0x1A) c = 0x7F;
    ZELMOR_FUZZ_CHECK(
        line.size() == 67 && line.substr(0, 4) == "@X0F" && line.substr(4, 25) == name,
        "selection line " + std::to_string(i + 1));
    ZELMOR_FUZZ_CHECK(std::stoi(line.substr(64, 3)) == expected.new_levels[i],
                      "the new level of selection line " + std::to_string(i + 1));
  }

  // The notices: one Txt2Msg run per selected name that may be posted, in order.
  std::vector<std::string> posted;
  if (notices) {
    for (const std::string& stored : expected.selected_names) {
      const std::string name = NoticeName(stored);
      if (MayBePosted(name)) posted.push_back("-t" + name);
    }
  }
  ZELMOR_FUZZ_CHECK(result.programs.size() == posted.size(),
                    std::to_string(result.programs.size()) + " notices for " +
                        std::to_string(posted.size()) + " names");
  for (size_t i = 0; i < posted.size(); ++i)
    ZELMOR_FUZZ_CHECK(result.programs[i].size() == 7 && result.programs[i][5] == posted[i],
                      "notice " + std::to_string(i + 1));
  ZELMOR_FUZZ_CHECK(!notices || board.Exists("Tmp.dat") == (selections == 0),
                    "the notice list after the pass");
  return 0;
}

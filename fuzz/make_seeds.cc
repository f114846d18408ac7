// zelmor-fuzz-seeds FOLDER: writes the seed inputs of every fuzz target into FOLDER/<target>/,
// made from the test fixtures and the demo board, in the forms the targets read. The seeds in
// fuzz/seeds/ are its output; run it again when a target's input form changes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "demo_board.h"
#include "fuzz_board.h"
#include "programs/journal/journal_tool.h"

namespace {

namespace fs = std::filesystem;
using zelmor::fuzz::kPartSeparator;
using zelmor::testing::UserRecordBytes;

fs::path g_folder;

void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(g_folder / target);
  std::ofstream(g_folder / target / name, std::ios::binary) << bytes;
}

std::string Parts(std::initializer_list<std::string> parts) {
  std::string out;
  bool first = true;
  for (const std::string& part : parts) {
    if (!first) out += kPartSeparator;
    out += part;
    first = false;
  }
  return out;
}

std::string DemoUsers(uint64_t count) {
  zelmor::demo::UserMaker maker(1994, 0.3);
  std::string users;
  for (uint64_t r = 0; r < count; ++r) users += zelmor::demo::UserRecordBytes(maker.Next(), r);
  return users;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The journal target's seeds: journals of real passes and undos over the fuzzing board, its
// drive folder written as @C@, each renamed journal 1 (the target gives the lines that hold
// @C@, the header among them, their checks anew).
void JournalSeeds(const std::string& users) {
  zelmor::fuzz::FuzzBoard& board = zelmor::fuzz::Board();
  zelmor::fuzz::BoardFiles files;
  zelmor::testing::PackageOptions options;
  options.flags1 = 0x08;  // notices on, the count reset off
  files.options = zelmor::testing::OptionsBytes(options);
  files.users = users;
  files.rule_file = "20:10:50\r\n10:5:50\r\n";  // two users changed twice in one visit
  board.Reset(files);
  board.RunProgram("@RULES.TXT");
  const std::string drive = board.fake().DriveC();
  const std::string pass = Replaced(board.Read("QUORVAN/JOURNAL/00000001.JNL"), drive, "@C@");
  const std::string after = board.Read(zelmor::testing::kUsersFile);
  zelmor::RunJournalTool(
      board.fake().Get(), {"undo", "1"}, [](const std::string&) {}, [](const std::string&) {});
  const std::string undo = Replaced(
      Replaced(board.Read("QUORVAN/JOURNAL/00000002.JNL"), drive, "@C@"), "\"id\":2,", "\"id\":1,");

  // The pass stopped before its notices: the header and the changes.
  size_t changes_end = pass.find('\n') + 1;
  while (pass.compare(changes_end, 13, "{\"t\":\"change\"") == 0)
    changes_end = pass.find('\n', changes_end) + 1;
  const std::string stopped = pass.substr(0, changes_end);
  const size_t second = pass.find('\n', pass.find('\n') + 1) + 1;

  // The first byte: the command (0 undo, 1 undo --dry-run, 2 notices, 3 show and list), 4 the
  // checks made anew, 8 no Txt2Msg.
  auto seed = [](const char* name, char choice, const std::string& journal,
                 const std::string& users_now) {
    Seed("journal", name, std::string(1, choice) + Parts({journal, users_now}));
  };
  seed("undo", 0, pass, after);
  seed("undo_dry_run", 1, pass, after);
  seed("undo_killed", 4, pass.substr(0, second + 900), after);
  seed("undo_of_undo", 0, undo, users);
  seed("notices_due", 2, stopped, after);
  seed("notices_undone", 2, stopped, users);
  seed("notices_no_txt2msg", 10, stopped, after);
  seed("show", 3, pass, after);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zelmor-fuzz-seeds FOLDER\n");
    return 2;
  }
  g_folder = argv[1];

  for (const char* text : {"20", "&HFFFF", "&o17", "1.5E3", " - 12 . 5 d 2", "1e400", ".5",
                           "00000000000000000000000000000000000001e-5"})
    Seed("numeric_value", std::string("n") + std::to_string(std::hash<std::string>{}(text) % 997),
         text);

  Seed("command_line", "one_rule", "20:10:50");
  Seed("command_line", "rule_file", Parts({"@RULES.TXT", "20:10:50\r\n\r\n30:20:100\r\n"}));
  Seed("command_line", "demo_rules", Parts({"/@rules.txt", zelmor::demo::RulesFileBytes()}));
  Seed("command_line", "bad_rule_file", Parts({"@RULES.TXT", "20;10;50\x1A"}));

  Seed("records", "fixture",
       Parts({zelmor::testing::OptionsBytes(), zelmor::testing::RunConfigBytes("C:\\PCB")}));
  Seed("records", "demo",
       Parts({zelmor::demo::OptionsFileBytes(), zelmor::demo::RunConfigFileBytes()}));

  Seed("catalog", "fixture", zelmor::testing::CatalogBytes());
  Seed("pcboard_dat", "fixture", zelmor::testing::PCBoardDatBytes("C:\\PCB\\MAIN\\USERS"));
  Seed("pcboard_dat", "demo", zelmor::demo::PCBoardDatBytes());

  const std::string e2e_users = UserRecordBytes("JOHN DOE", 20, 5, 57, 1) +
                                UserRecordBytes("JOHN Q PUBLIC", 20, 1, 60, 2) +
                                UserRecordBytes("KEEP ME", 20, 1, 49, 3) +
                                UserRecordBytes("ROOT; rm -rf $HOME", 30, 1, 200, 4) + "tail";
  for (char choice : {'\x00', '\x03', '\x05', '\x0B', '\x0F'})
    Seed("users_pass", "fixture_" + std::to_string(static_cast<int>(choice)), choice + e2e_users);
  Seed("users_pass", "demo", "\x07" + DemoUsers(12));
  Seed("users_pass", "names",
       "\x01" + UserRecordBytes("EVIL\r\nSYSOP", 20, 0, 99, 5) +
           UserRecordBytes("END\x1AHERE", 20, 0, 99, 6) + UserRecordBytes("A|B", 20, 0, 99, 7));

  const std::string map = "C=/srv/bbs/c;d=/mnt/nodes/;X=relative;C=/again";
  for (const char* path :
       {"C:\\PCB\\MAIN\\USERS", "..\\QUORVAN\\quorvan.opt", "\\PCB\\inside-link\\Quorvan.opt",
        "c:pcboard.dat", "D:\\DATA\\X", "C:\\PCB\\users-link", "C:\\PCB\\secret-link",
        "C:\\PCB\\outside-link\\NEW", "C:\\dangling-link", "C:\\CAF\x90\\menu",
        "C:\\Mixed Case\\FILE.txt", "C:\\PCB\\GEN\\\\\\\\Zelmor.BLT", "E:\\NOWHERE",
        "/PCB/MAIN/USERS", "/srv/quorvan/Quorvan.dat", "\\..\\..\\etc"})
    Seed("dos_path", "p" + std::to_string(std::hash<std::string>{}(path) % 9973),
         Parts({map, path}));

  Seed("cp437", "name", "JOHN DOE");
  Seed("cp437", "box", "\xD5\xCD\xB8\xB3\xC4\xDB\x80\x9B\xFF");
  Seed("cp437", "utf8", "CAF\xC3\x89 \xE2\x94\x80 \xE2\x98\xBA");

  JournalSeeds(e2e_users);

  Seed("txt2msg_argv", "fixture", Parts({"JOHN Q PUBLIC", "C:\\QUORVAN\\NOTICE.TXT"}));
  Seed("txt2msg_argv", "shell", Parts({"A;B&C$(D)`E'*", "/srv/my bbs/QUORVAN/A B.TXT"}));
  return 0;
}

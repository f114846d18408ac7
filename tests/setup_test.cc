// zelmor-setup: a DOSBox-X configuration's mount lines and settings, the package's files
// written for a board without them (never over a file without --force, and then the old ones
// kept), the questions, and --check's findings on a sound board and on broken ones.
#include "programs/setup/setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/package_files.h"
#include "demo_board.h"
#include "fake_platform.h"
#include "programs/setup/board_check.h"
#include "programs/setup/choices.h"
#include "programs/setup/dosbox_conf.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;
using setup::CheckBoard;
using setup::DosboxConf;
using setup::Finding;
using setup::ParseDosboxConf;
using setup::SetupRequest;
using setup::Verdict;

// As one string, a wrong letter, folder or order shows in a single comparison.
std::string MapOf(const DosboxConf& conf) { return setup::DriveMapText(conf.drives); }

TEST(DosboxConfTest, MountLinesBecomeTheDriveMap) {
  struct Case {
    const char* name;
    std::string text;
    const char* map;
    // How many lines were reported; a line that is merely not run, such as a comment or one in
    // another section, is not counted.
    size_t problems;
  };
  // Relative folders are completed from the arguments of the call below: "~/dos/c" becomes
  // "/home/sysop/dos/c", and "nodes/" becomes "/etc/dosbox/nodes" without its last slash. The NUL
  // case gives its length, 28, because a string built from the bare literal would end at the NUL
  // and lose the bytes under test.
  const Case cases[] = {
      {"plain and quoted", "[autoexec]\nmount c /srv/bbs/c\nMOUNT D \"/srv/my nodes\"\n",
       "C=/srv/bbs/c;D=/srv/my nodes", 0},
      {"home and relative folders", "[autoexec]\nmount c ~/dos/c\nmount e nodes/\n",
       "C=/home/sysop/dos/c;E=/etc/dosbox/nodes", 0},
      {"options and their values", "[autoexec]\n@mount c /srv/c -t dir -label BBS -freesize 512\n",
       "C=/srv/c", 0},
      {"the last mount of a letter wins; -u unmounts",
       "[autoexec]\nmount c /a\nmount c /b\nmount d /d\nmount -u d\n", "C=/b", 0},
      {"mount lines outside [autoexec] are not run", "[dos]\nmount c /x\n[sdl]\nmount d /y\n", "",
       0},
      {"comments and CR LF", "[autoexec]\r\n# mount c /x\r\nmount c /srv/c\r\n", "C=/srv/c", 0},
      // What no drive map can carry, and what is no folder, is left out with a line each.
      {"a separator in the folder", "[autoexec]\nmount c /srv/a;D=/etc\n", "", 1},
      {"a control byte", "[autoexec]\nmount c /srv/\x1b[2Jc\n", "", 1},
      {"a NUL byte", std::string("[autoexec]\nmount c /srv/c\0x\n", 28), "", 1},
      {"no drive letter", "[autoexec]\nmount cd /srv/c\nmount\n", "", 2},
      {"no folder", "[autoexec]\nmount c\n", "", 1},
      {"a disk image", "[autoexec]\nimgmount c board.img\n", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DosboxConf conf = ParseDosboxConf(c.text, "/home/sysop", "/etc/dosbox");
    EXPECT_EQ(MapOf(conf), c.map);
    EXPECT_EQ(conf.problems.size(), c.problems) << ::testing::PrintToString(conf.problems);
  }
}

TEST(DosboxConfTest, TheDosSectionsShareAndFileAccessTries) {
  struct Case {
    const char* text;
    // No value means not set or not readable, which must stay distinct from a stated false, or
    // from 0 below.
    std::optional<bool> share;
    std::optional<long> tries;
    size_t problems;
  };
  // Section names match in any case and blanks around a setting do not count. In the last case
  // both values are unreadable, which gives two problems and no values.
  const Case cases[] = {
      {"[dos]\nshare=true\nfile access tries=3\n", true, 3, 0},
      {"[DOS]\n  share = false \nfile access tries = 0\n", false, 0, 0},
      {"[sdl]\nshare=false\n", std::nullopt, std::nullopt, 0},  // another section's setting
      {"[dos]\nshare=perhaps\nfile access tries=many\n", std::nullopt, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DosboxConf conf = ParseDosboxConf(c.text, "/home/sysop", "/etc");
    EXPECT_EQ(conf.share, c.share);
    EXPECT_EQ(conf.file_access_tries, c.tries);
    EXPECT_EQ(conf.problems.size(), c.problems);
  }
}

TEST(SetupChoicesTest, RulesAndSwitches) {
  // Commas and blanks both separate rules on the way in; the text that comes out has single
  // blanks.
  EXPECT_EQ(setup::RulesText(*setup::ParseRules("20:10:50, 30:20:100 40:30:250")),
            "20:10:50 30:20:100 40:30:250");
  // Too few or too many parts, a first number of 0 or 256, a last number of 40000, a letter, and
  // an empty part: each spoils the whole rule.
  for (const char* bad :
       {"", "20:10", "20:10:50:1", "0:10:50", "256:10:50", "20:10:40000", "20:x:50", "20::50"})
    EXPECT_FALSE(setup::ParseRules(bad)) << bad;
  // Blanks around the word and its case do not matter.
  EXPECT_EQ(setup::ParseOnOff(" Yes "), true);
  EXPECT_EQ(setup::ParseOnOff("OFF"), false);
  EXPECT_FALSE(setup::ParseOnOff("maybe"));
}

TEST(SetupChoicesTest, QuestionsTakeTheirDefaultsOnAnEmptyAnswer) {
  SetupRequest request;
  request.drives = {{'C', "/srv/c"}};
  std::vector<std::string> asked;
  // One answer per question, in the order they are asked; an empty one accepts the default.
  std::vector<std::string> answers = {"d:\\pcb", "", "on", "", "", "", "", "30:20:100"};
  size_t next = 0;
  // Stands in for the operator and notes each question with its default. Once the answers run out
  // it goes on accepting defaults.
  auto ask = [&](const std::string& question, const std::string& answer) {
    asked.push_back(question + " [" + answer + "]");
    const std::string given = next < answers.size() ? answers[next++] : "";
    return given.empty() ? answer : given;
  };
  std::string problem;
  ASSERT_TRUE(setup::AskChoices(ask, &request, &problem)) << problem;
  EXPECT_EQ(request.pcboard_directory, "D:\\PCB");
  // The home directory's default follows the PCBoard directory's drive.
  EXPECT_EQ(asked[1], "The package's home directory for Zelmor (a DOS path) [D:\\QUORVAN\\]");
  EXPECT_EQ(request.home_directory, "D:\\QUORVAN\\");
  EXPECT_TRUE(request.choices.notices);
  EXPECT_EQ(asked[5],
            "The folder of the bulletin Zelmor.BLT (a DOS path ending in \\) [D:\\PCB\\GEN\\]");
  // Accepting the default does not count as naming a folder.
  EXPECT_FALSE(request.bulletin_given);
  EXPECT_EQ(setup::RulesText(request.rules), "30:20:100");

  // The third question is the on/off switch for notices, which took "on" above. ask reads answers
  // and next by reference, so both must be set anew.
  answers = {"", "", "sometimes"};
  next = 0;
  EXPECT_FALSE(setup::AskChoices(ask, &request, &problem));
  EXPECT_NE(problem.find("\"sometimes\" is neither on nor off"), std::string::npos) << problem;
}

// A board as PCBoard leaves it on drive C of the fake platform, with no package file.
class SetupBoardTest : public ::testing::Test {
 protected:
  // The tests that loop call this again for each case, so it must undo everything: the request is
  // made new and drive C is emptied before the board is written.
  void SetUp() override {
    request_ = SetupRequest{};
    demo::BoardOptions options;
    // Twelve users is the number that the checks further down look for.
    options.users = 12;
    options.txt2msg.clear();
    options.package_files = false;
    options.keep_before_copy = false;
    fs::remove_all(p_.DriveC());
    demo::WriteDemoBoard(p_.DriveC(), options);
    request_.drives = {{'C', p_.DriveC()}};
    // With notices on, the missing Txt2Msg would be a warning of its own.
    request_.choices.notices = false;
    request_.choices.sound = false;
  }

  // Clears the texts first, so out_ and err_ speak of the last attempt only. The result is 0 when
  // the files were written and 1 when setup refused.
  int Write() {
    out_.clear();
    err_.clear();
    return setup::WritePackage(
        request_, *p_.files, [&](const std::string& l) { out_ += l + "\n"; },
        [&](const std::string& l) { err_ += l + "\n"; });
  }

  FakePlatform p_;
  SetupRequest request_;
  std::string out_, err_;
};

TEST_F(SetupBoardTest, WritesThePackagesFilesForTheBoard) {
  ASSERT_EQ(Write(), 0) << err_;
  PackageChoices expected = request_.choices;
  expected.bulletin_directory = "C:\\PCB\\GEN\\";  // the board has a GEN folder
  // Compared byte for byte with the package's own builders, so this shows that setup writes their
  // output unchanged for these choices.
  EXPECT_EQ(p_.ReadFile("QUORVAN/Quorvan.opt"), PackageOptionsBytes(expected));
  EXPECT_EQ(p_.ReadFile("QUORVAN/Quorvan.cfg"), PackageRunConfigBytes("C:\\PCB"));
  EXPECT_EQ(p_.ReadFile("QUORVAN/Quorvan.dat"), PackageCatalogBytes());
  EXPECT_EQ(p_.ReadFile("QUORVAN/NOTICE.TXT"), PackageNoticeTextBytes());
  // The rule comes from a new SetupRequest, as SetUp sets none, and the line ends in CR LF as DOS
  // files do.
  EXPECT_EQ(p_.ReadFile("QUORVAN/RULES.TXT"), "20:10:50\r\n");
  EXPECT_NE(out_.find("QUORVAN_DRIVES=C=" + p_.DriveC() + " QUORVAN='C:\\QUORVAN'"),
            std::string::npos)
      << out_;
  // A crontab line for half past four each morning, which first changes to the folder of drive C.
  EXPECT_NE(out_.find("30 4 * * *  cd " + p_.DriveC()), std::string::npos) << out_;
}

TEST_F(SetupBoardTest, NeverReplacesAFileWithoutForceAndKeepsTheOldOnesWithIt) {
  ASSERT_EQ(Write(), 0) << err_;
  // A text setup would not write itself, so a replaced file can be told from a kept one.
  p_.WriteFile("QUORVAN/RULES.TXT", "99:1:1\r\n");
  // A link in a file's place, as another account could leave it there.
  fs::remove(p_.Host("QUORVAN/Quorvan.opt"));
  // The link leads to the users file: writing through it would destroy the board's user records,
  // which is why their bytes are kept below for comparison.
  fs::create_symlink(p_.Host("PCB/MAIN/USERS"), p_.Host("QUORVAN/Quorvan.opt"));
  const std::string users = p_.ReadFile("PCB/MAIN/USERS");

  request_.rules = {{30, 20, 100}};
  EXPECT_EQ(Write(), 1);
  EXPECT_NE(err_.find("already holds Quorvan.opt, Quorvan.cfg, Quorvan.dat, NOTICE.TXT, RULES.TXT"),
            std::string::npos)
      << err_;
  // The refusal comes before any change, so the marked file still has its old text.
  EXPECT_EQ(p_.ReadFile("QUORVAN/RULES.TXT"), "99:1:1\r\n");

  request_.force = true;
  ASSERT_EQ(Write(), 0) << err_;
  EXPECT_EQ(p_.ReadFile("QUORVAN/RULES.TXT"), "30:20:100\r\n");
  // The old files move together into a numbered folder below the home directory.
  EXPECT_EQ(p_.ReadFile("QUORVAN/SETUP.001/RULES.TXT"), "99:1:1\r\n");
  // The link was moved aside, not written through.
  EXPECT_TRUE(fs::is_symlink(p_.Host("QUORVAN/SETUP.001/Quorvan.opt")));
  EXPECT_EQ(p_.ReadFile("PCB/MAIN/USERS"), users);
  EXPECT_FALSE(fs::is_symlink(p_.Host("QUORVAN/Quorvan.opt")));
  // Force is still set, so this run moves the files of the run before into the next number,
  // SETUP.002, and leaves SETUP.001 alone.
  ASSERT_EQ(Write(), 0) << err_;
  EXPECT_TRUE(p_.Exists("QUORVAN/SETUP.002/Quorvan.opt"));
}

TEST_F(SetupBoardTest, RefusesABoardAPassCouldNotUse) {
  struct Case {
    const char* name;
    // Does one thing wrong, either to the board's files or to the request.
    std::function<void(FakePlatform&, SetupRequest&)> breaks;
    const char* says;
  };
  const Case cases[] = {
      {"another PCBoard directory",
       [](FakePlatform&, SetupRequest& r) { r.pcboard_directory = "C:\\BBS"; },
       "no PCBoard.dat at C:\\BBS\\PCBOARD.DAT"},
      {"a short PCBoard.dat",
       [](FakePlatform& p, SetupRequest&) { p.WriteFile("PCB/PCBOARD.DAT", "x\r\n"); },
       "has 1 lines, a pass reads 100"},
      {"no users file",
       [](FakePlatform& p, SetupRequest&) { fs::remove(p.Host("PCB/MAIN/USERS")); },
       "names the users file C:\\PCB\\MAIN\\USERS"},
      {"no bulletin folder",
       [](FakePlatform&, SetupRequest& r) {
         r.choices.bulletin_directory = "C:\\BLT\\";
         r.bulletin_given = true;
       },
       "the bulletin folder C:\\BLT\\ does not exist"},
      {"no drive map", [](FakePlatform&, SetupRequest& r) { r.drives.clear(); },
       "no drive is mapped"},
      {"a home without a drive", [](FakePlatform&, SetupRequest& r) { r.home_directory = "\\QV"; },
       "is no DOS path with a drive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before left its damage on the board and in the request, so both are built again.
    SetUp();
    c.breaks(p_, request_);
    EXPECT_EQ(Write(), 1);
    EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
    // A refused board must be left without even the first package file.
    EXPECT_FALSE(p_.Exists("QUORVAN/Quorvan.opt"));
  }
}

// --check on a board that setup wrote, and on the same board broken one way at a time.
class BoardCheckTest : public SetupBoardTest {
 protected:
  void SetUp() override {
    // The base builds the bare board and resets the request; Write then needs both. This order
    // also holds when a test calls SetUp again.
    SetupBoardTest::SetUp();
    ASSERT_EQ(Write(), 0) << err_;
    // Assigned and not appended, so a repeated SetUp leaves just these two entries. QUORVAN names
    // the home directory that the check reports as found.
    p_.environment.entries = {"QUORVAN=C:\\QUORVAN", "PATH=C:\\"};
  }

  // Takes the platform at the time of the call, so the damage must be done before it.
  std::vector<Finding> Check() {
    setup::CheckInput input;
    input.platform = p_.Get();
    input.drives = request_.drives;
    input.drives_source = "QUORVAN_DRIVES";
    input.current_directory = p_.DriveC();
    input.current_drive = 'C';
    return CheckBoard(input);
  }

  static std::string Lines(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& f : findings) text += setup::FindingLine(f) + "\n";
    return text;
  }
};

TEST_F(BoardCheckTest, ASoundBoardHasNothingThatStopsAPass) {
  const std::vector<Finding> findings = Check();
  // Zero means that no finding stops a pass; warnings alone do not raise it.
  EXPECT_EQ(setup::CheckExitCode(findings), 0) << Lines(findings);
  const std::string lines = Lines(findings);
  // The verdict is padded to six columns, as in "WARN  " further down, so the blanks belong to the
  // expected text.
  EXPECT_NE(lines.find("ok    the users file C:\\PCB\\MAIN\\USERS"), std::string::npos) << lines;
  EXPECT_NE(lines.find("holds 12 users"), std::string::npos) << lines;
  EXPECT_NE(lines.find("from QUORVAN"), std::string::npos) << lines;
  EXPECT_NE(lines.find("notices are off"), std::string::npos) << lines;
}

TEST_F(BoardCheckTest, EachBrokenBoardSaysWhatToDo) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> breaks;
    Verdict verdict;
    const char* says;
  };
  // The verdict decides the exit code: a stop gives 1, a warning 0. For the partial record, twelve
  // records of 400 bytes and the added "xx" make 4802 bytes, reported as 12 and 2 over.
  const Case cases[] = {
      {"no package files", [](FakePlatform& p) { fs::remove_all(p.Host("QUORVAN")); },
       Verdict::kStop, "C:\\QUORVAN\\Quorvan.opt cannot be read"},
      {"an options record of another size",
       [](FakePlatform& p) { p.WriteFile("QUORVAN/Quorvan.opt", std::string(284, ' ')); },
       Verdict::kStop, "is no options record (284 bytes"},
      {"line 29 names no file",
       [](FakePlatform& p) {
         // Only the name is exchanged and the line count stays, so the check still finds the users
         // file on its line. If the old name were not in the file, find would give npos and
         // replace would throw.
         std::string dat = p.ReadFile("PCB/PCBOARD.DAT");
         const std::string users = "C:\\PCB\\MAIN\\USERS";
         dat.replace(dat.find(users), users.size(), "C:\\PCB\\USERS.DAT");
         p.WriteFile("PCB/PCBOARD.DAT", dat);
       },
       Verdict::kStop, "the users file C:\\PCB\\USERS.DAT"},
      {"no bulletin folder", [](FakePlatform& p) { fs::remove_all(p.Host("PCB/GEN")); },
       Verdict::kStop, "the bulletin folder C:\\PCB\\GEN\\"},
      {"a journal folder others may write",
       [](FakePlatform& p) {
         fs::create_directories(p.Host("QUORVAN/JOURNAL"));
         // A separate chmod, because the mode of a newly created folder is cut down by the umask
         // and might not be open to others.
         chmod(p.Host("QUORVAN/JOURNAL").c_str(), 0777);
       },
       Verdict::kStop, "the journal folder C:\\QUORVAN\\JOURNAL"},
      {"a partial record at the end of the users file",
       [](FakePlatform& p) { p.WriteFile("PCB/MAIN/USERS", p.ReadFile("PCB/MAIN/USERS") + "xx"); },
       Verdict::kWarn, "not a whole number of 400-byte records (12 and 2 bytes over)"},
      {"notices on and no Txt2Msg",
       [](FakePlatform& p) {
         std::string opt = p.ReadFile("QUORVAN/Quorvan.opt");
         // Bit 0x08 of byte 283, counted from 0, is the notices switch that SetUp left off. The OR
         // leaves the other bits of that byte as they were.
         opt[283] = static_cast<char>(opt[283] | 0x08);
         p.WriteFile("QUORVAN/Quorvan.opt", opt);
       },
       Verdict::kWarn, "notices are on but no Txt2Msg was found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resolves to this class's SetUp, so each case starts from a whole board with its package
    // files written again.
    SetUp();
    c.breaks(p_);
    const std::vector<Finding> findings = Check();
    bool found = false;
    // Verdict and text must meet in the same finding; other findings may stand beside it, since
    // one fault can have several effects.
    for (const Finding& f : findings)
      found = found || (f.verdict == c.verdict && f.text.find(c.says) != std::string::npos);
    EXPECT_TRUE(found) << Lines(findings);
    // For the warning cases this also shows that nothing else on the board stops a pass.
    EXPECT_EQ(setup::CheckExitCode(findings), c.verdict == Verdict::kStop ? 1 : 0)
        << Lines(findings);
  }
}

TEST_F(BoardCheckTest, AnEmulatorThatBuffersOrTakesNoLocksIsNamed) {
  // Filled in here because Check() passes no emulator configuration.
  setup::CheckInput input;
  input.platform = p_.Get();
  input.drives = request_.drives;
  input.current_directory = p_.DriveC();
  input.current_drive = 'C';
  // Sets share only. The other setting is absent, so the check must report the default of 0 and
  // say that it is one.
  input.dosbox = ParseDosboxConf("[dos]\nshare=false\n", "/home/sysop", "/etc");
  input.dosbox_path = "nodes.conf";
  const std::string lines = Lines(CheckBoard(input));
  EXPECT_NE(lines.find("WARN  nodes.conf: share=false"), std::string::npos) << lines;
  EXPECT_NE(lines.find("WARN  nodes.conf: file access tries=0 (its default)"), std::string::npos)
      << lines;
}

}  // namespace
}  // namespace zelmor::testing

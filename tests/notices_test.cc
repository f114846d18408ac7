#include "enforce/notices.h"

#include <gtest/gtest.h>

#include <vector>

#include "enforce/progress_pane.h"
#include "enforce_fixture.h"
#include "foundation/guard.h"
#include "host/forwarding_files.h"
#include "other_node.h"

namespace zelmor::testing {
namespace {

using Argv = std::vector<std::string>;

std::string Name25(const std::string& name) {
  std::string padded = name;
  padded.resize(25, ' ');
  return padded;
}

const std::string kBannerTop = "\xD5" + std::string(76, '\xCD') + "\xB8";

TEST(NoticeCommand, LineIsBuiltExactly) {
  EXPECT_EQ(NoticeCommandLine("JOHN DOE", "C:\\QUORVAN\\NOTICE.TXT"),
            "Txt2Msg -nilr 0 \"-fSYSOP\" \"-sSecurity Level\" \"-tJOHN DOE\" "
            "C:\\QUORVAN\\NOTICE.TXT");
}

TEST(NoticeCommand, SplitLikeADosCommandTail) {
  EXPECT_EQ(SplitCommandTail(NoticeCommandLine("JOHN Q PUBLIC", "C:\\QUORVAN\\NOTICE.TXT")),
            (Argv{"Txt2Msg", "-nilr", "0", "-fSYSOP", "-sSecurity Level", "-tJOHN Q PUBLIC",
                  "C:\\QUORVAN\\NOTICE.TXT"}));
  EXPECT_EQ(SplitCommandTail("  a  \"b c\"d \"\" e\t"), (Argv{"a", "b cd", "", "e"}));
  EXPECT_EQ(SplitCommandTail(""), Argv{});
  // Whatever a name holds besides the refused characters stays inside its one argument.
  EXPECT_EQ(SplitCommandTail(NoticeCommandLine("A;B&C$(D)`E'*", "N.TXT"))[5], "-tA;B&C$(D)`E'*");
}

TEST(NoticeCommand, NamesThatGetNoNotice) {
  const struct {
    const char* name;
    bool posted;
  } cases[] = {
      {"JOHN DOE", true},
      {"A;B&C$(D)`E'*", true},
      {"J\x8EN", true},
      {"A|B", false},
      {"A<B", false},
      {"A>B", false},
      {"A\"B", false},
      {"100%", false},
      {"A\tB", false},
      {"A\x7F"
       "B",
       false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NameMayBePosted(c.name), c.posted) << c.name;
  EXPECT_FALSE(NameMayBePosted(std::string("A\0B", 3)));
}

class NoticesTest : public ::testing::Test {
 protected:
  NoticesTest() : prepared_(BoardWithNotices()) {}
  static Board BoardWithNotices() {
    Board board;
    board.options.flags1 = 0x08;
    return board;
  }
  zelmor::Run& Start() {
    zelmor::Run& run = prepared_.Start();
    run.toolkit.OpenPane(kProgressPane, {4, 12, 22, 68}, kBlueFramePane, "");
    return run;
  }
  // Prepares the list, notes the names, posts them; the exit code of a stop or -1.
  int Post(zelmor::Run& run, const std::vector<std::string>& names,
           const NoticeOutcomeSink& outcome = {}) {
    return prepared_.ExitCodeOf([&] {
      NoticeList list(run);
      PrepareNoticeList(run, list);
      for (const std::string& name : names) AddNotice(run, Name25(name));
      list_during_walk_ = prepared_.fake.ReadFile("Tmp.dat");
      PostNotices(run, list, outcome);
    });
  }
  PreparedRun prepared_;
  std::string list_during_walk_;
};

using Told = std::vector<std::pair<std::string, NoticeOutcome>>;

// Each name's outcome is told: the refused names first, then each posting as it ends.
TEST_F(NoticesTest, EachNamesOutcomeIsTold) {
  zelmor::Run& run = Start();
  Told told;
  ASSERT_EQ(Post(run, {"ANN", "EVIL | rm -rf", "BOB"},
                 [&](const std::string& name, NoticeOutcome outcome) {
                   told.emplace_back(name, outcome);
                 }),
            -1);
  EXPECT_EQ(told, (Told{{"EVIL | rm -rf", NoticeOutcome::kNameRefused},
                        {"ANN", NoticeOutcome::kPosted},
                        {"BOB", NoticeOutcome::kPosted}}));
}

TEST_F(NoticesTest, ThreeNamesThreeRunsWithTheBannerBeforeEach) {
  zelmor::Run& run = Start();
  std::vector<std::string> banner_rows;
  prepared_.fake.programs.on_run = [&](const Argv&) {
    banner_rows.push_back(prepared_.fake.screen.RowText(1));
    banner_rows.push_back(prepared_.fake.screen.RowText(2));
    banner_rows.push_back(prepared_.fake.screen.RowText(3));
    EXPECT_FALSE(prepared_.fake.Exists("Tmp.dat"));  // deleted before the first run
  };
  ASSERT_EQ(Post(run, {"JOHN DOE", "JOHN Q PUBLIC", "MARY"}), -1);
  EXPECT_EQ(list_during_walk_, Name25("JOHN DOE") + "\r\n" + Name25("JOHN Q PUBLIC") + "\r\n" +
                                   Name25("MARY") + "\r\n");
  const auto& runs = prepared_.fake.programs.runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1], (Argv{"Txt2Msg", "-nilr", "0", "-fSYSOP", "-sSecurity Level",
                           "-tJOHN Q PUBLIC", "C:\\QUORVAN\\NOTICE.TXT"}));
  EXPECT_EQ(runs[0][5], "-tJOHN DOE");
  EXPECT_EQ(runs[2][5], "-tMARY");
  ASSERT_EQ(banner_rows.size(), 9u);
  EXPECT_EQ(banner_rows[0], kBannerTop);
  EXPECT_EQ(banner_rows[1],
            "\xB3" + std::string(32, ' ') + "Quorvandix" + std::string(34, ' ') + "\xB3");
  EXPECT_EQ(banner_rows[2],
            "\xB3" + std::string(32, ' ') + "DOS  Shell" + std::string(34, ' ') + "\xB3");
  EXPECT_EQ(banner_rows[6], kBannerTop);
  EXPECT_FALSE(prepared_.fake.Exists("Tmp.dat"));
  EXPECT_FALSE(prepared_.fake.Exists("Tmp.lck"));
}

// The options' file name is the board's to choose: a blank or a double quote in it, or a blank
// in the home folder of a host, must not split the path or add arguments of its own.
TEST(NoticeCommand, TheNoticeTextPathIsOneArgumentAsItStands) {
  for (const char* path : {"C:\\QUORVAN\\NOTICE.TXT", "C:\\QUORVAN\\A B.TXT",
                           "C:\\QUORVAN\\X\" -tSYSOP", "/srv/my bbs/QUORVAN/NOTICE.TXT"}) {
    EXPECT_EQ(
        NoticeArguments("JOHN Q PUBLIC", path),
        (Argv{"Txt2Msg", "-nilr", "0", "-fSYSOP", "-sSecurity Level", "-tJOHN Q PUBLIC", path}));
  }
  // For a path a DOS command line carries whole, the same as the command interpreter's split.
  EXPECT_EQ(NoticeArguments("A;B&C$(D)`E'*", "C:\\Q\\N.TXT"),
            SplitCommandTail(NoticeCommandLine("A;B&C$(D)`E'*", "C:\\Q\\N.TXT")));
  // An empty path is no argument: the DOS command line ended after the name.
  EXPECT_EQ(NoticeArguments("JOHN Q PUBLIC", ""),
            (Argv{"Txt2Msg", "-nilr", "0", "-fSYSOP", "-sSecurity Level", "-tJOHN Q PUBLIC"}));
  EXPECT_EQ(NoticeArguments("JOHN Q PUBLIC", ""),
            SplitCommandTail(NoticeCommandLine("JOHN Q PUBLIC", "")));
}

// The notice text's path as the options and the home directory give it: blanks and quotes stay
// in one argument; with no home directory and no file name there is no argument at all, as the
// DOS command line then ended after the name.
TEST_F(NoticesTest, TheNoticeTextPathAsTheOptionsAndTheHomeGiveIt) {
  const Argv first = {"Txt2Msg", "-nilr", "0", "-fSYSOP", "-sSecurity Level", "-tJOHN DOE"};
  const struct {
    std::string notice_text_file;
    bool home;
    std::vector<std::string> path;  // the argument after the name, if any
  } cases[] = {
      {"A \"-tSYSOP\"", true, {"C:\\QUORVAN\\A \"-tSYSOP\""}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice_text_file);
    prepared_.fake.WriteFile(kOptionsFile, [&] {
      PackageOptions options;
      options.flags1 = 0x08;
      options.notice_text_file = c.notice_text_file;
      return OptionsBytes(options);
    }());
    prepared_.fake.programs.runs.clear();
    zelmor::Run& run = Start();
    if (!c.home) run.home_directory.clear();
    ASSERT_EQ(Post(run, {"JOHN DOE"}), -1);
    const auto& runs = prepared_.fake.programs.runs;
    ASSERT_EQ(runs.size(), 1u);
    Argv expected = first;
    expected.insert(expected.end(), c.path.begin(), c.path.end());
    EXPECT_EQ(runs[0], expected);
  }
}

TEST_F(NoticesTest, RefusedNameBetweenTwoGoodOnes) {
  zelmor::Run& run = Start();
  int banners = 0;
  prepared_.fake.programs.on_run = [&](const Argv&) { ++banners; };
  ASSERT_EQ(Post(run, {"ANN", "EVIL | rm -rf", "BOB \"X\"", "CAROL"}), -1);
  const auto& runs = prepared_.fake.programs.runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0][5], "-tANN");
  EXPECT_EQ(runs[1][5], "-tCAROL");
  EXPECT_EQ(banners, 2);
}

TEST_F(NoticesTest, NameWithLineBreakingBytesStaysOneRefusedLine) {
  zelmor::Run& run = Start();
  ASSERT_EQ(Post(run, {"A", std::string("EVIL\r\nSYSOP"), std::string("X\x1AY"), "B"}), -1);
  EXPECT_EQ(list_during_walk_, Name25("A") + "\r\n" + Name25("EVIL\x7F\x7FSYSOP") + "\r\n" +
                                   Name25("X\x7FY") + "\r\n" + Name25("B") + "\r\n");
  const auto& runs = prepared_.fake.programs.runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0][5], "-tA");
  EXPECT_EQ(runs[1][5], "-tB");
}

TEST_F(NoticesTest, LeftoverListIsEmptiedFirst) {
  prepared_.fake.WriteFile("Tmp.dat", Name25("OLD USER") + "\r\n");
  zelmor::Run& run = Start();
  ASSERT_EQ(Post(run, {"NEW USER"}), -1);
  EXPECT_EQ(list_during_walk_, Name25("NEW USER") + "\r\n");
  ASSERT_EQ(prepared_.fake.programs.runs.size(), 1u);
  EXPECT_EQ(prepared_.fake.programs.runs[0][5], "-tNEW USER");
}

// A file system that cannot delete the notice list, as in a directory the pass may write files
// in but not remove them from.
class UndeletableList : public ForwardingFileSystem {
 public:
  explicit UndeletableList(FileSystem* inner) : ForwardingFileSystem(*inner) {}
  DosError Delete(std::string_view p) override {
    if (p == "Tmp.dat") return DosError::Of(dos::kPathFileAccessError);
    return inner().Delete(p);
  }
};

TEST_F(NoticesTest, LeftoverThatCannotBeDeletedIsNotPosted) {
  prepared_.fake.WriteFile("Tmp.dat", Name25("OLD USER") + "\r\n");
  UndeletableList files(prepared_.fake.host_files.get());
  prepared_.fake.files = &files;
  zelmor::Run& run = Start();
  ASSERT_EQ(Post(run, {"NEW USER"}), -1);
  ASSERT_EQ(prepared_.fake.programs.runs.size(), 1u);
  EXPECT_EQ(prepared_.fake.programs.runs[0][5], "-tNEW USER");
}

// The screen shows what the command interpreter would; standard error (which a cron log keeps)
// says how many notices were not sent and where the program was looked for.
TEST_F(NoticesTest, ProgramNotFoundIsReportedAndTheNextFollows) {
  zelmor::Run& run = Start();
  prepared_.fake.programs.result.kind = SpawnResult::Kind::kNotFound;
  prepared_.fake.programs.result.searched = {"/srv/bbs/c", "/usr/local/bin", "/usr/bin"};
  Told told;
  ASSERT_EQ(Post(run, {"ANN", "B<B", "CAROL"},
                 [&](const std::string& name, NoticeOutcome outcome) {
                   told.emplace_back(name, outcome);
                 }),
            -1);
  EXPECT_EQ(prepared_.fake.programs.runs.size(), 2u);
  EXPECT_EQ(told, (Told{{"B<B", NoticeOutcome::kNameRefused},
                        {"ANN", NoticeOutcome::kProgramMissing},
                        {"CAROL", NoticeOutcome::kProgramMissing}}));
  EXPECT_EQ(prepared_.fake.screen.RowText(5), "Bad command or file name");
  EXPECT_EQ(prepared_.fake.diagnostics,
            std::vector<std::string>{"Zelmor: 2 notices were not sent: no program Txt2Msg in "
                                     "/srv/bbs/c, /usr/local/bin, /usr/bin."});
}

// A file of the program's name that the runner passed over (another account could have put it
// where it was found) is named on standard error once a run, however many notices follow.
TEST_F(NoticesTest, AProgramFilePassedOverIsNamedOnceARun) {
  zelmor::Run& run = Start();
  prepared_.fake.programs.result.passed_over = {
      "/srv/bbs/c/TXT2MSG: it belongs to another account (uid 1001)"};
  ASSERT_EQ(Post(run, {"ANN", "BOB", "CAROL"}), -1);
  EXPECT_EQ(prepared_.fake.programs.runs.size(), 3u);
  EXPECT_EQ(prepared_.fake.diagnostics,
            std::vector<std::string>{"Zelmor: not run as Txt2Msg: /srv/bbs/c/TXT2MSG: it belongs "
                                     "to another account (uid 1001)."});
}

// A program found for some notices only: the misses are counted; none, and nothing is said.
TEST_F(NoticesTest, OnlyTheNoticesThatFoundNoProgramAreCounted) {
  zelmor::Run& run = Start();
  int started = 0;
  // The runner answers each run with the result its on_run leaves.
  prepared_.fake.programs.on_run = [&](const std::vector<std::string>&) {
    SpawnResult& next = prepared_.fake.programs.result;
    next = SpawnResult{};
    if (++started == 1) {
      next.kind = SpawnResult::Kind::kNotFound;
      next.searched = {"/srv/bbs/c"};
    }
  };
  ASSERT_EQ(Post(run, {"ANN", "BOB", "CAROL"}), -1);
  EXPECT_EQ(prepared_.fake.programs.runs.size(), 3u);
  EXPECT_EQ(
      prepared_.fake.diagnostics,
      std::vector<std::string>{"Zelmor: 1 notice was not sent: no program Txt2Msg in /srv/bbs/c."});
}

TEST_F(NoticesTest, StartThatFailsEndsTheRun) {
  const struct {
    SpawnResult::Kind kind;
    int exit_code;
    const char* reason;
    const char* line;  // on standard error
  } cases[] = {
      {SpawnResult::Kind::kNoMemory, 7, "Cannot allocate memory",
       "Zelmor: Txt2Msg /srv/bbs/c/Txt2Msg could not be started: Cannot allocate memory; the run "
       "ends with error 7 and 2 notices were not sent."},
      {SpawnResult::Kind::kFailed, 5, "not a program this host can run",
       "Zelmor: Txt2Msg /srv/bbs/c/Txt2Msg could not be started: not a program this host can "
       "run; the run ends with error 5 and 2 notices were not sent."},
  };
  for (const auto& c : cases) {
    PreparedRun prepared(BoardWithNotices());
    zelmor::Run& run = prepared.Start();
    prepared.fake.programs.result.kind = c.kind;
    prepared.fake.programs.result.program = "/srv/bbs/c/Txt2Msg";
    prepared.fake.programs.result.reason = c.reason;
    EXPECT_EQ(prepared.ExitCodeOf([&] {
      NoticeList list(run);
      PrepareNoticeList(run, list);
      AddNotice(run, Name25("ANN"));
      AddNotice(run, Name25("BOB"));
      PostNotices(run, list);
    }),
              c.exit_code);
    EXPECT_EQ(prepared.fake.programs.runs.size(), 1u);
    EXPECT_FALSE(prepared.fake.Exists("Tmp.dat"));
    EXPECT_EQ(prepared.fake.diagnostics, std::vector<std::string>{c.line});
  }
}

TEST_F(NoticesTest, PaneShowsPostingBeforeTheFirstNotice) {
  zelmor::Run& run = Start();
  std::string row20, row21;
  ASSERT_EQ(prepared_.ExitCodeOf([&] {
    NoticeList list(run);
    PrepareNoticeList(run, list);
    AddNotice(run, Name25("ANN"));
    ShowPostingNotices(run);
    EXPECT_NE(prepared_.fake.screen.At(21, 28).Attribute(), 0x4F);  // the bar comes later
    ClearNoticeBar(run);
    row20 = prepared_.fake.screen.RowText(20);
    row21 = prepared_.fake.screen.RowText(21);
  }),
            -1);
  // Interior row 17, column 20: screen row 20, column 31.
  EXPECT_EQ(row20.substr(30, 10), "Record 117");
  EXPECT_EQ(prepared_.fake.screen.At(20, 31).Attribute(), 0x74);
  EXPECT_EQ(prepared_.fake.screen.At(21, 28).Attribute(), 0x4F);
  EXPECT_EQ(prepared_.fake.screen.At(21, 52).Attribute(), 0x4F);
}

// The guard as another process meets it: 70 while a pass holds it, 0 when free, 2 when the
// companion is not there.
TEST_F(NoticesTest, ASecondPassMeetsTheGuardUntilThePassEnds) {
  zelmor::Run& run = Start();
  int during_walk = -1, during_posting = -1;
  prepared_.fake.programs.on_run = [&](const Argv&) {
    during_posting = OpenSeenByAnotherProcess(prepared_.fake.Host("Tmp.lck"));
  };
  ASSERT_EQ(prepared_.ExitCodeOf([&] {
    NoticeList list(run);
    PrepareNoticeList(run, list);
    AddNotice(run, Name25("ANN"));
    during_walk = OpenSeenByAnotherProcess(prepared_.fake.Host("Tmp.lck"));
    PostNotices(run, list);
  }),
            -1);
  EXPECT_EQ(during_walk, 70);
  EXPECT_EQ(during_posting, 70);
  EXPECT_EQ(OpenSeenByAnotherProcess(prepared_.fake.Host("Tmp.lck")), 2);
}

TEST_F(NoticesTest, NoSelectionLeavesAnEmptyList) {
  zelmor::Run& run = Start();
  ASSERT_EQ(prepared_.ExitCodeOf([&] {
    NoticeList list(run);
    PrepareNoticeList(run, list);
    CloseAllFiles(run);
  }),
            -1);
  EXPECT_TRUE(prepared_.fake.Exists("Tmp.dat"));
  EXPECT_EQ(prepared_.fake.ReadFile("Tmp.dat"), "");
  EXPECT_FALSE(prepared_.fake.Exists("Tmp.lck"));
}

}  // namespace
}  // namespace zelmor::testing

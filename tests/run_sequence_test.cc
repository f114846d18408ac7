/*
 * Runs RunProgram from start to finish on the fake platform and judges it by what an operator or a
 * script would see: the exit code, the text and colours left on the screen, the ticks that passed,
 * the tones and the mouse cursor. A test installs a board, spoils or adjusts it, sets the command
 * tail, and only then takes the Platform from Get() and swaps in its own files or display. Tests
 * of one run use the fixture; those that loop over cases build a new FakePlatform per case, so no
 * clock, screen or file carries over.
 */
#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "fault_file_system.h"
#include "package_fixture.h"

namespace zelmor::testing {
namespace {

// Compared with a whole TextDump, which ends each row with a newline, so any other text on the
// screen fails the test.
constexpr const char* kNotConfigured = "Quorvandix NOT Configured.  Exiting...\n";
constexpr const char* kNoSharing =
    "DOS Share / Novell not detected.  See Quorvan.doc for information.\n";

// The host answers the sharing and network questions as told.
class HostAnswers : public HostFileSystem {
 public:
  HostAnswers(const std::string& drive_c, bool locking, bool network)
      : HostFileSystem({{'C', drive_c}}, drive_c), locking_(locking), network_(network) {}
  bool ByteRangeLockingAvailable() override { return locking_; }
  bool CurrentDirectoryOnNetwork() override { return network_; }

 private:
  bool locking_, network_;
};

// The option is stored as its opposite: SharingChecked(true) clears no_share_check, and the
// sharing question is then put to the host.
zelmor::testing::Board SharingChecked(bool checked) {
  zelmor::testing::Board board;
  board.no_share_check = !checked;
  return board;
}

// Keeps the screen's text at every frame the operator is shown.
class FrameLog : public Display {
 public:
  explicit FrameLog(Screen& screen) : screen_(screen) {}
  // Only forced refreshes are kept. The text is copied at the moment of the call, so what is
  // printed later does not change an earlier frame.
  void Refresh(bool force) override {
    if (force) frames.push_back(screen_.TextDump());
  }
  void Suspend() override {}
  void Resume() override {}
  void Finish() override { ++finishes; }
  std::vector<std::string> frames;
  // A count and not a flag, so that finishing twice fails as surely as not finishing.
  int finishes = 0;

 private:
  Screen& screen_;
};

struct RunSequenceTest : ::testing::Test {
  // Runs the whole program on the fake platform.
  int Run(FakePlatform& on) {
    // p is a copy, so the display and files put in here hold for this run only. The log reads the
    // fixture's own screen and its count of finishes is not reset, so call this once per test and
    // with the fixture's platform.
    zelmor::Platform p = on.Get();
    p.display = &log;
    if (host != nullptr) p.files = host.get();
    int code = RunProgram(p);
    EXPECT_EQ(log.finishes, 1);
    return code;
  }
  void WithoutSharing(bool locking = false, bool network = false) {
    host = std::make_unique<HostAnswers>(fake.DriveC(), locking, network);
  }
  void Board(bool no_share_check = true) {
    // The type needs its full name here, because inside the fixture plain Board means this method.
    zelmor::testing::Board board;
    board.no_share_check = no_share_check;
    InstallBoard(fake, board);
  }
  FakePlatform fake;
  // Declared after fake, since it holds a reference to fake's screen: members are built in this
  // order and destroyed in reverse.
  FrameLog log{fake.screen};
  std::unique_ptr<FileSystem> host;
};

TEST_F(RunSequenceTest, WithoutThePackageTheNotConfiguredMessageIsAllThatIsShown) {
  EXPECT_EQ(Run(fake), 0);
  EXPECT_EQ(fake.screen.TextDump(), kNotConfigured);
  // The high digit is the background and the low one the foreground: 0x0F is 15 on 0, bright white
  // on black.
  EXPECT_EQ(fake.screen.At(1, 1).Attribute(), 0x0F);
  EXPECT_TRUE(fake.speaker.tones.empty());
  EXPECT_TRUE(log.frames.empty());
  EXPECT_EQ(fake.Ticks(), 0u);
}

TEST_F(RunSequenceTest, AMissingCatalogStopsBeforeInitializing) {
  Board();
  // Removed on the host after the board is installed, so the options file is still there and the
  // run gets as far as the catalog.
  std::remove(fake.Host(kCatalogFile).c_str());
  EXPECT_EQ(Run(fake), 0);
  EXPECT_EQ(fake.screen.TextDump(),
            "Quorvandix Text File Not Found!\n"
            "File name : C:\\QUORVAN\\Quorvan.dat\n"
            "Exiting\n");
}

TEST_F(RunSequenceTest, NeitherSharingNorANetworkStopsWithATone) {
  // The second tail is a sound rule, so the stop must come from the sharing check and not from the
  // command line.
  for (std::string tail : {"", "20:10:50"}) {
    FakePlatform local;
    InstallBoard(local, SharingChecked(true));
    local.environment.tail = tail;
    HostAnswers files(local.DriveC(), false, false);
    FrameLog frames(local.screen);
    zelmor::Platform p = local.Get();
    p.files = &files;
    p.display = &frames;
    EXPECT_EQ(RunProgram(p), 0);
    EXPECT_EQ(local.screen.TextDump(), kNoSharing) << tail;  // never the usage screen
    // An ASSERT, because the next lines index the first tone.
    ASSERT_EQ(local.speaker.tones.size(), 1u);
    EXPECT_EQ(local.speaker.tones[0].hz, 1000);
    EXPECT_EQ(local.speaker.tones[0].ticks, 1);
    // The tone sounds over the cleared screen, before the message.
    ASSERT_EQ(frames.frames.size(), 1u);
    EXPECT_EQ(frames.frames[0], "");
    // The one tick of the tone is all the time that passes; there is no countdown on this path.
    EXPECT_EQ(local.clock.Micros(), MicrosForTicks(1));
  }
}

// The stops that end with 0 though no pass was made get codes of their own when the host asks
// for them, so that a timer or a script does not take them for a pass; without the variable
// (or with another value) they end as the DOS program ended them.
TEST_F(RunSequenceTest, EachStopWithoutAPassHasItsOwnCodeWhenAskedFor) {
  // These enumerators hide the message constant kNoSharing of the file's top inside this test.
  enum Setup { kNothing, kNoCatalog, kNoSharing, kUsage };
  struct Case {
    const char* name;
    Setup setup;
    int strict_code;
  } cases[] = {
      {"not configured", kNothing, 240},
      {"text file not found", kNoCatalog, 241},
      {"no file sharing", kNoSharing, 242},
      {"usage screen", kUsage, 243},
  };
  for (const Case& c : cases) {
    // No entry, an entry with another value, and the one value that turns the codes on: four
    // setups by three settings make twelve runs.
    for (const char* setting : {"", "ZELMOR_STRICT_EXIT=0", "ZELMOR_STRICT_EXIT=1"}) {
      SCOPED_TRACE(std::string(c.name) + " " + setting);
      FakePlatform local;
      // The host below offers neither locking nor a network, so the other setups must have the
      // sharing check off, or they would stop there instead of at their own stop.
      if (c.setup != kNothing) InstallBoard(local, SharingChecked(c.setup == kNoSharing));
      if (c.setup == kNoCatalog) std::remove(local.Host(kCatalogFile).c_str());
      // The zero in the middle makes the tail no valid rule and leads to the usage screen. The
      // other setups get a sound rule, so their stop cannot come from the tail.
      local.environment.tail = c.setup == kUsage ? "20:0:50" : "20:10:50";
      if (*setting != '\0') local.environment.entries.push_back(setting);
      HostAnswers files(local.DriveC(), false, false);
      zelmor::Platform p = local.Get();
      p.files = &files;
      const bool strict = std::string(setting) == "ZELMOR_STRICT_EXIT=1";
      EXPECT_EQ(RunProgram(p), strict ? c.strict_code : 0);
    }
  }
}

TEST_F(RunSequenceTest, SharingOrANetworkOrNsLetsTheRunGoOn) {
  struct Case {
    bool locking, network, ns;
  } cases[] = {
      {true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}};
  // Each of the three reasons is tried alone, then all together. In the third row only ns is true,
  // so no_share_check is set and the run goes on though the host answers no twice.
  for (const Case& c : cases) {
    FakePlatform local;
    InstallBoard(local, SharingChecked(!c.ns));
    local.environment.tail = "5:0:1";  // the usage outcome
    HostAnswers files(local.DriveC(), c.locking, c.network);
    zelmor::Platform p = local.Get();
    p.files = &files;
    EXPECT_EQ(RunProgram(p), 0);
    // 90 ticks is the countdown with nobody touching it; the sharing stop would have taken one
    // tick and left its message on the screen.
    EXPECT_EQ(local.Ticks(), 90u) << c.locking << c.network << c.ns;  // the countdown ran
    EXPECT_EQ(local.screen.TextDump(), "");
  }
}

TEST_F(RunSequenceTest, TheUsageOutcomeShowsTheUsageScreenThenClears) {
  Board();
  // Two parts where a rule has three, so this is the usage outcome.
  fake.environment.tail = "5:10";
  EXPECT_EQ(Run(fake), 0);
  EXPECT_EQ(fake.Ticks(), 90u);
  // front() on an empty vector is undefined, hence the ASSERT before it.
  ASSERT_FALSE(log.frames.empty());
  EXPECT_NE(log.frames.front().find("Zelmor Sec:NewSec:Max Downloads"), std::string::npos);
  EXPECT_NE(log.frames.front().find("Press a key to continue"), std::string::npos);
  EXPECT_EQ(fake.screen.TextDump(), "");
  EXPECT_EQ(fake.screen.At(12, 40).Attribute(), 0x0F);
}

TEST_F(RunSequenceTest, AKeyEndsTheUsageCountdownEarly) {
  Board();
  fake.keyboard.PressAt(3, 'q');
  EXPECT_EQ(Run(fake), 0);
  // Against 90 ticks undisturbed. The key is set for 3 and the count ends at 20, while the mouse
  // change in the next test is set for 7 and ends it at 8.
  EXPECT_EQ(fake.Ticks(), 20u);
  // The key is taken from the buffer, so it is not left waiting after the run.
  EXPECT_EQ(fake.keyboard.buffered(), 0u);
}

TEST_F(RunSequenceTest, AMouseButtonEndsTheUsageCountdownEarly) {
  Board();
  fake.mouse.present = true;
  fake.mouse.ChangeAt(7, {10, 10, false, true});
  EXPECT_EQ(Run(fake), 0);
  EXPECT_EQ(fake.Ticks(), 8u);
  EXPECT_TRUE(fake.mouse.CursorVisible());  // shown for the empty tail
}

// A Quorvan.cfg that cannot be read ends the run at the validation, leaving the screen as the
// start-up left it: "Initalizing..." stays on row 1 only when the command tail is empty.
TEST_F(RunSequenceTest, OnlyAnEmptyTailKeepsInitializingAndShowsTheMouseCursor) {
  struct Case {
    std::string tail;
    // One flag for both effects: the text on row 1 and the visible mouse cursor go together. A
    // tail of blanks counts as empty; a lone slash does not.
    bool kept;
  } cases[] = {{"", true}, {"   ", true}, {"/", false}, {"20:10:50", false}};
  for (const Case& c : cases) {
    FakePlatform local;
    InstallBoard(local);
    local.environment.tail = c.tail;
    local.mouse.present = true;
    FaultInjectingFileSystem faults(local.host_files.get());
    faults.FailPath("Quorvan.cfg", dos::kDeviceIoError, 1000);
    zelmor::Platform p = local.Get();
    p.files = &faults;
    EXPECT_EQ(RunProgram(p), dos::kDeviceIoError) << '"' << c.tail << '"';
    // Compares two truth values, so a tail that is not empty fails the test if the text is still
    // there.
    EXPECT_EQ(local.Row(1) == "Initalizing...", c.kept) << '"' << c.tail << '"';
    EXPECT_EQ(local.mouse.CursorVisible(), c.kept) << '"' << c.tail << '"';
    if (c.kept) {
      EXPECT_EQ(local.screen.At(1, 1).Attribute(), 0x0F);
      // The text takes 14 columns, so column 20 shows the colours of the clearing and not those of
      // the printing.
      EXPECT_EQ(local.screen.At(1, 20).Attribute(), 0x00);  // cleared black on black
    }
  }
}

TEST_F(RunSequenceTest, TheStartUpValidationRefusesAShortRunConfiguration) {
  // The two sides of the limit: 86 bytes stop the run, 87 let it go on, even when they are nothing
  // but the letter c.
  for (size_t length : {86u, 87u}) {
    FakePlatform local;
    InstallBoard(local);
    local.WriteFile(kRunConfigFile, std::string(length, 'c'));
    local.environment.tail = "0:0:0";
    EXPECT_EQ(RunProgram(local.Get()), 0);
    if (length == 86) {
      EXPECT_EQ(local.screen.TextDump(), kNotConfigured);
      EXPECT_EQ(local.Ticks(), 0u);
    } else {
      EXPECT_EQ(local.screen.TextDump(), "");  // went on to the usage screen
      EXPECT_EQ(local.Ticks(), 90u);
    }
  }
}

// Each check can end the run before the next one is made.
TEST_F(RunSequenceTest, TheChecksComeInTheirFixedOrder) {
  struct Case {
    std::string name;
    // True means that part is in order. Each case breaks the part it names and all those after it,
    // so the message shown proves which check came first.
    bool options, catalog, sharing, config, rule;
    std::string screen;
  } cases[] = {
      {"options first", false, false, false, false, false, kNotConfigured},
      {"catalog before sharing", true, false, false, false, false,
       "Quorvandix Text File Not Found!\nFile name : C:\\QUORVAN\\Quorvan.dat\nExiting\n"},
      {"sharing before the configuration", true, true, false, false, false, kNoSharing},
      {"configuration before the command line", true, true, true, false, false, kNotConfigured},
  };
  for (const Case& c : cases) {
    FakePlatform local;
    // Sharing must be checked here, or the third case would pass over its stop.
    InstallBoard(local, SharingChecked(true));
    if (!c.options) std::remove(local.Host(kOptionsFile).c_str());
    if (!c.catalog) std::remove(local.Host(kCatalogFile).c_str());
    if (!c.config) local.WriteFile(kRunConfigFile, "short");
    local.environment.tail = c.rule ? "20:10:50" : "";
    HostAnswers files(local.DriveC(), c.sharing, false);
    zelmor::Platform p = local.Get();
    p.files = &files;
    EXPECT_EQ(RunProgram(p), 0) << c.name;
    EXPECT_EQ(local.screen.TextDump(), c.screen) << c.name;
  }
}

TEST_F(RunSequenceTest, TheRuleOutcomeHidesTheMouseCursorAndRunsThePass) {
  Board();
  fake.mouse.present = true;
  fake.environment.tail = "20:10:50";
  // The exit code of the pass is not compared here; Run still checks that the display was finished
  // once.
  Run(fake);
  EXPECT_FALSE(fake.mouse.CursorVisible());
  EXPECT_EQ(fake.screen.RowText(1).find("Initalizing"), std::string::npos);
}

TEST_F(RunSequenceTest, AnErrorEndsTheRunWithItsNumberAndEveryFileClosed) {
  Board();
  FaultInjectingFileSystem faults(fake.host_files.get());
  faults.FailPath("Quorvan.dat", dos::kDiskMediaError, 1000);
  host.reset();
  // Put together by hand, because Run would not hand the failing file system to the program.
  zelmor::Platform p = fake.Get();
  p.files = &faults;
  p.display = &log;
  EXPECT_EQ(RunProgram(p), dos::kDiskMediaError);
  EXPECT_EQ(log.finishes, 1);
  // Nothing is left open: the catalog can be deleted and the options rewritten at once.
  EXPECT_EQ(std::remove(fake.Host(kOptionsFile).c_str()), 0);
}

// Any bytes in the package files and any command tail: an orderly stop or an error number,
// never a crash, a hang or an exception.
TEST_F(RunSequenceTest, AnyPackageFilesAndAnyTailEndInAStopOrAnError) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated. Everything draws
  // from this one sequence: adding or moving a call changes all the data after it.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    // The lowest bits of such a generator repeat after very few steps (the last one just
    // alternates), so the low byte is dropped.
    return seed >> 8;
  };
  auto bytes = [&](size_t length) {
    std::string s(length, '\0');
    for (char& c : s) c = static_cast<char>(next() & 0xFF);
    return s;
  };
  const std::vector<std::string> tails = {
      "",
      "/",
      "\\",
      std::string(3000, ':'),
      std::string(3000, ' '),
      bytes(40),
      bytes(5000),
      "0:0:0",
      "abc",
      "&H:&O:&",
      "//5:10:20",
      std::string(2000, '\xFF'),
  };
  // The sizes stand close around the places where a length decides: 86 and 87, then 284 to 286.
  const size_t lengths[] = {0, 1, 69, 86, 87, 284, 285, 286, 4000};
  int runs = 0;
  for (size_t options_length : lengths) {
    // Nine option lengths by three make 27 runs over twelve tails, so each tail is used at least
    // twice.
    for (size_t other_length : {size_t{0}, size_t{87}, size_t{300}}) {
      FakePlatform local;
      InstallBoard(local);
      std::string options = bytes(options_length);
      // The length test comes first, so replace has five bytes to work on. Five bytes go in for
      // five, which keeps the length under test.
      if (options_length >= 5 && next() % 2 == 0) options.replace(0, 5, "v1.0 ");
      local.WriteFile(kOptionsFile, options);
      local.WriteFile(kRunConfigFile, bytes(other_length));
      local.WriteFile(kCatalogFile, bytes(other_length * 40));
      local.environment.tail = tails[static_cast<size_t>(runs++) % tails.size()];
      const int code = RunProgram(local.Get());
      EXPECT_TRUE(code == 0 || (code > 0 && code < 256)) << code;
      // Leaves room for the 90-tick countdown, while an endless wait in fake time would go past
      // it.
      EXPECT_LE(local.Ticks(), 200u);
    }
  }
}

}  // namespace
}  // namespace zelmor::testing

namespace zelmor::testing {
namespace {

// An environment that runs out of memory when it is read.
class ExhaustedEnvironment : public FakeEnvironment {
 public:
  // The exception leaves from the read itself, so RunProgram must turn it into an exit code; if it
  // escaped, the test would fail.
  std::vector<std::string> Entries() override { throw std::bad_alloc(); }
};

TEST(RunProgramEnd, MemoryThatRunsOutOutsideEveryGuardStillEndsInTheHandler) {
  FakePlatform fake;
  InstallBoard(fake);
  ExhaustedEnvironment environment;
  Platform p = fake.Get();
  p.environment = &environment;
  EXPECT_EQ(RunProgram(p), dos::kOutOfMemory);
  EXPECT_EQ(fake.screen.RowText(12).substr(0, 24), "         \xB3 Out of memory");
  EXPECT_EQ(fake.display.finishes, 1);
}

}  // namespace
}  // namespace zelmor::testing

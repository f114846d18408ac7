// The retry of a file that another process holds (error 70): the RetryWindow cell for cell, the
// ErrorLog's lines, the 5-second waits and a key that ends one, the 40 retries of an instance
// shared by every file it meets, and the give-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/error_handler.h"
#include "fault_file_system.h"
#include "foundation/guard.h"
#include "handler_fixture.h"

namespace zelmor {
namespace {

using testing::Frame;
using testing::HandlerTest;
using testing::kAsterisks;
using testing::kDateLine;
using Lines = std::vector<std::string>;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// An operation that another process refuses `refusals` times, then lets through.
struct HeldFile {
  int refusals = 0;
  int calls = 0;
  DosError operator()() {
    ++calls;
    return calls <= refusals ? DosError::Of(dos::kPermissionDenied) : DosError::Ok();
  }
};

using testing::Concat;
using testing::RetryLines;
const Lines& kHeader = testing::kLogEntryHeader;
const Lines kDetails = {"  Permission denied opening file :", "  C:\\QUORVAN\\Quorvan.opt",
                        "  Error Code 0:66"};

class RetryPolicyTest : public ::testing::Test, public HandlerTest {
 protected:
  void SetUp() override {
    Start();
    run->home_directory = "C:\\QUORVAN\\";
    run->current_file_id = FileId::kOptions;
  }
  // Fills the screen with rows of letters, green on blue, so covered and restored cells show.
  void PaintBackground() {
    fake.screen.SetColor(2, 1);
    fake.screen.Clear();
    for (int r = 1; r <= 25; ++r) {
      fake.screen.Locate(r, 1);
      fake.screen.Print(std::string(80, static_cast<char>('a' + r - 1)), false);
    }
  }
};

// The window as the operator sees it during the wait, and the screen under it afterwards.
TEST_F(RetryPolicyTest, TheRetryWindowCellForCellAndTheScreenUnderItAfterwards) {
  PaintBackground();
  const Screen before = fake.screen;
  HeldFile file{1};
  EXPECT_EQ(Guarded(std::ref(file)), -1);

  ASSERT_EQ(display->frames.size(), 1u);  // the one wait
  const Frame& f = display->frames[0];
  const std::vector<std::string> glyphs = {
      "┌" + Repeat("─", 23) + "  Error ! " + Repeat("─", 24) + "┐",
      "│" + Padded(" " + std::string("  Permission denied opening file :"), 57) + "│",
      "│" + Padded("   C:\\QUORVAN\\Quorvan.opt", 57) + "│",
      "├" + Repeat("─", 57) + "┤",
      "│" + Padded("   Error Code 0:66", 57) + "│",
      "│" + std::string(57, ' ') + "│",
      "│" + Padded("   ReTry #1 in 5 Seconds", 57) + "│",
      "└" + Repeat("─", 57) + "┘",
  };
  for (int r = 13; r <= 20; ++r)
    EXPECT_EQ(HandlerTest::Glyphs(f, r, 11, 69), glyphs[r - 13]) << "row " << r;
  // Red on grey for the frame, the first two lines and the blanks; black on grey for the code
  // and retry lines; the title white on grey.
  const std::string frame_row = Repeat("74", 59);
  EXPECT_EQ(HandlerTest::Attrs(f, 13, 11, 69),
            Repeat("74", 24) + Repeat("7F", 10) + Repeat("74", 25));
  EXPECT_EQ(HandlerTest::Attrs(f, 14, 11, 69), frame_row);
  EXPECT_EQ(HandlerTest::Attrs(f, 15, 11, 69), frame_row);
  EXPECT_EQ(HandlerTest::Attrs(f, 16, 11, 69), frame_row);
  EXPECT_EQ(HandlerTest::Attrs(f, 17, 11, 69), "7474" + Repeat("70", 17) + Repeat("74", 40));
  EXPECT_EQ(HandlerTest::Attrs(f, 18, 11, 69), frame_row);
  EXPECT_EQ(HandlerTest::Attrs(f, 19, 11, 69), "7474" + Repeat("70", 23) + Repeat("74", 34));
  EXPECT_EQ(HandlerTest::Attrs(f, 20, 11, 69), frame_row);
  // The shadow: two columns right of the frame from the first interior row down, and the row
  // below the frame from the second interior column; the characters stay.
  for (int r = 14; r <= 20; ++r) {
    EXPECT_EQ(HandlerTest::Glyphs(f, r, 70, 71), std::string(2, static_cast<char>('a' + r - 1)));
    EXPECT_EQ(HandlerTest::Attrs(f, r, 70, 71), "0808") << r;
    EXPECT_EQ(HandlerTest::Attrs(f, r, 72, 72), "12") << r;
  }
  EXPECT_EQ(HandlerTest::Attrs(f, 13, 70, 71), "1212");
  EXPECT_EQ(HandlerTest::Attrs(f, 21, 11, 12), "1212");
  EXPECT_EQ(HandlerTest::Attrs(f, 21, 13, 71), Repeat("08", 59));
  EXPECT_EQ(HandlerTest::Glyphs(f, 21, 1, 80), std::string(80, 'u'));
  EXPECT_EQ(HandlerTest::Attrs(f, 22, 1, 80), Repeat("12", 80));

  // Closed again: the screen is as it was, and no ErrorBox, no tone, no error text.
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(fake.screen.RowBytes(r), before.RowBytes(r)) << r;
    EXPECT_EQ(fake.screen.RowAttributes(r), before.RowAttributes(r)) << r;
  }
  EXPECT_TRUE(fake.speaker.tones.empty());
  EXPECT_EQ(run->error_text[0], "");
  EXPECT_EQ(run->error_text[1], "");
}

TEST_F(RetryPolicyTest, AFileFreedDuringTheFirstWaitGoesOnWithThreeLinesLogged) {
  HeldFile file{1};
  EXPECT_EQ(Guarded(std::ref(file)), -1);
  EXPECT_EQ(file.calls, 2);
  EXPECT_EQ(LogLines(), (Lines{kAsterisks, kDateLine, "  ReTry #1 in 5 Seconds"}));
  EXPECT_EQ(fake.clock.Micros(), 5'000'000u);
  EXPECT_EQ(fake.Ticks(), testing::TicksAt(5'000'000));
  EXPECT_EQ(run->retry_count[0], 1);
  // The log stays open until the next entry or the end of the run.
  EXPECT_TRUE(run->IsOpen(handle::kErrorLog));
  EXPECT_EQ(run->toolkit.current_pane(), 0);
}

// A key cuts one wait short and the retry comes at once; the key is taken, so the next wait
// lasts its 5 seconds again.
TEST_F(RetryPolicyTest, AKeyEndsAWaitAndTheRetryComesAtOnce) {
  fake.keyboard.PressAt(20, 'x');
  HeldFile file{2};
  EXPECT_EQ(Guarded(std::ref(file)), -1);
  EXPECT_EQ(file.calls, 3);
  ASSERT_EQ(display->frames.size(), 2u);
  const uint64_t first_wait_end = display->frames[1].at_micros;
  EXPECT_EQ(testing::TicksAt(first_wait_end), 20u);
  EXPECT_EQ(fake.clock.Micros() - first_wait_end, 5'000'000u);
  EXPECT_EQ(fake.keyboard.buffered(), 0u);
  // The second failure has the header again (the count was 1) and the three details.
  EXPECT_EQ(LogLines(), Concat({kHeader, RetryLines(1, 1), kHeader, kDetails, RetryLines(2, 2)}));
}

// A file that stays locked: 40 waits of 5 seconds, then the give-up with its tones, its 10
// seconds, every file closed and exit code 0.
TEST_F(RetryPolicyTest, AFileThatStaysLockedIsTriedFortyTimesThenGivenUp) {
  OpenFile(*run, handle::kNoticeList, "Tmp.dat", OpenMode::kAppend, Access::kWrite);
  HeldFile file{1000};
  EXPECT_EQ(Guarded(std::ref(file)), 0);
  EXPECT_EQ(file.calls, 41);
  EXPECT_EQ(run->retry_count[0], 40);
  EXPECT_EQ(LogLines(), Concat({kHeader,
                                RetryLines(1, 1),
                                kHeader,
                                kDetails,
                                RetryLines(2, 40),
                                {"  Tried 40 Times.  Aborting."}}));

  // 40 waits, each of 5 seconds, then the two tones, then the 10-second wait.
  ASSERT_EQ(display->frames.size(), 43u);
  for (int n = 0; n < 40; ++n) EXPECT_EQ(display->frames[n].at_micros, 5'000'000u * n) << n;
  ASSERT_EQ(fake.speaker.tones.size(), 2u);
  EXPECT_EQ(fake.speaker.tones[0].hz, 1000);
  EXPECT_EQ(fake.speaker.tones[0].ticks, 1.5);
  EXPECT_EQ(fake.speaker.tones[0].at_micros, 200'000'000u);
  EXPECT_EQ(fake.speaker.tones[1].hz, 100);
  EXPECT_EQ(fake.speaker.tones[1].ticks, 0.5);
  EXPECT_EQ(fake.speaker.tones[1].at_micros, 200'000'000u + MicrosForTicks(1.5));
  const uint64_t waited_from = 200'000'000u + MicrosForTicks(1.5) + MicrosForTicks(0.5);
  EXPECT_EQ(fake.clock.Micros(), waited_from + 10'000'000u);

  // The give-up frame, shown through the 10-second wait.
  const Frame& give_up = display->frames.back();
  EXPECT_EQ(HandlerTest::Glyphs(give_up, 19, 11, 69),
            "│" + Padded("   Tried 40 Times.  Aborting.", 57) + "│");
  EXPECT_EQ(HandlerTest::Attrs(give_up, 19, 11, 69), "7474" + Repeat("70", 28) + Repeat("74", 29));
  EXPECT_EQ(HandlerTest::Glyphs(give_up, 12, 10, 20), std::string(11, ' '));  // no ErrorBox

  // Closed, the window too; white on black at row 23.
  for (int n = 1; n < handle::kCount; ++n) EXPECT_FALSE(run->IsOpen(n)) << n;
  EXPECT_EQ(run->toolkit.current_pane(), 0);
  EXPECT_EQ(fake.screen.RowText(16), "");
  EXPECT_EQ(fake.screen.foreground(), 15);
  EXPECT_EQ(fake.screen.background(), 0);
  EXPECT_EQ(fake.screen.cursor_row(), 23);
  EXPECT_EQ(fake.screen.cursor_column(), 1);
  EXPECT_EQ(run->error_text[0], "");
  // The screen no longer shows the give-up: one line on standard error does.
  ASSERT_EQ(fake.diagnostics.size(), 1u);
  EXPECT_EQ(fake.diagnostics[0], "Zelmor: gave up after 40 retries: another program held " +
                                     ReportedFileName(*run) + "; the run ended there.");
}

TEST_F(RetryPolicyTest, AKeyDuringTheGiveUpWaitEndsItAndStays) {
  run->retry_count[0] = 40;
  fake.keyboard.PressAt(30, 'q');
  HeldFile file{1000};
  EXPECT_EQ(Guarded(std::ref(file)), 0);
  EXPECT_EQ(file.calls, 1);
  EXPECT_EQ(fake.Ticks(), 30u);
  EXPECT_EQ(fake.keyboard.buffered(), 1u);
  EXPECT_EQ(LogLines(), (Lines{"  Tried 40 Times.  Aborting."}));
}

// Two locked files in the enforcement instance: the first freed after 3 retries, the second
// starts at retry 4 and the run gives up after 37 more.
TEST_F(RetryPolicyTest, TwoLockedFilesShareTheFortyRetriesOfOneInstance) {
  run->Arm(HandlerInstance::kEnforcement);
  GroupScope scope(*run, HandlerGroup::kEnforcement);
  HeldFile first{3};
  EXPECT_EQ(Guarded(std::ref(first)), -1);
  run->current_file_id = FileId::kPCBoardDat;
  HeldFile second{1000};
  EXPECT_EQ(Guarded(std::ref(second)), 0);
  EXPECT_EQ(second.calls, 38);
  EXPECT_EQ(run->retry_count[2], 40);
  EXPECT_EQ(run->retry_count[0], 0);
  EXPECT_EQ(LogLines(), Concat({kHeader,
                                RetryLines(1, 1),
                                kHeader,
                                kDetails,
                                RetryLines(2, 3),
                                RetryLines(4, 40),
                                {"  Tried 40 Times.  Aborting."}}));
  EXPECT_EQ(display->frames.size(), 40u + 3u);  // 40 waits, two tones, the last wait
}

// Retries counted in one instance leave the others' 40 whole.
TEST_F(RetryPolicyTest, InstancesDoNotShareTheirCounts) {
  run->Arm(HandlerInstance::kEnforcement);
  run->Arm(HandlerInstance::kConfiguration);
  run->retry_count[static_cast<int>(HandlerInstance::kStartUp)] = 39;
  HeldFile startup{1};
  EXPECT_EQ(Guarded(std::ref(startup)), -1);
  {
    GroupScope scope(*run, HandlerGroup::kEnforcement);
    HeldFile enforcement{1};
    EXPECT_EQ(Guarded(std::ref(enforcement)), -1);
  }
  {
    GroupScope scope(*run, HandlerGroup::kConfiguration);
    HeldFile configuration{2};
    EXPECT_EQ(Guarded(std::ref(configuration)), -1);
  }
  EXPECT_EQ(run->retry_count, (std::array<int16_t, 3>{40, 2, 1}));
  EXPECT_EQ(LogLines(), Concat({RetryLines(40, 40), kHeader, RetryLines(1, 1), kHeader,
                                RetryLines(1, 1), kHeader, kDetails, RetryLines(2, 2)}));
  // The start-up instance has no retry left, the enforcement instance has 39.
  HeldFile again{1};
  EXPECT_EQ(Guarded(std::ref(again)), 0);
  EXPECT_EQ(again.calls, 1);
}

// Once an instance has retried twice, its later entries have no asterisk and date lines; an
// entry of another instance still has them.
TEST_F(RetryPolicyTest, AfterTwoRetriesAnInstancesEntriesHaveNoHeader) {
  run->Arm(HandlerInstance::kEnforcement);
  {
    GroupScope scope(*run, HandlerGroup::kEnforcement);
    HeldFile file{2};
    EXPECT_EQ(Guarded(std::ref(file)), -1);
  }
  const size_t after_retries = LogLines().size();
  {
    GroupScope scope(*run, HandlerGroup::kEnforcement);
    EXPECT_EQ(Raise(dos::kDiskFull), dos::kDiskFull);
  }
  Lines lines = LogLines();
  EXPECT_EQ(Lines(lines.begin() + after_retries, lines.end()),
            (Lines{"Disk full", "  Error Code 0:66"}));

  // The same moment in the start-up instance.
  HandlerTest startup;
  zelmor::Run& r = startup.Start();
  r.Arm(HandlerInstance::kEnforcement);
  r.retry_count[static_cast<int>(HandlerInstance::kEnforcement)] = 2;
  EXPECT_EQ(startup.Raise(dos::kDiskFull), dos::kDiskFull);
  EXPECT_EQ(startup.LogLines(), (Lines{kAsterisks, kDateLine, "Disk full", "  Error Code 0:66"}));
}

// The window's first line is the same whatever operation was refused; the code line follows
// CurrentProcId.
TEST_F(RetryPolicyTest, TheWindowNamesTheFileByCurrentFileIdAndTheProcedure) {
  run->current_file_id = FileId::kNone;
  run->current_proc_id = ProcId::kValidateConfiguration;
  HeldFile file{2};
  EXPECT_EQ(Guarded(std::ref(file)), -1);
  EXPECT_EQ(HandlerTest::Glyphs(display->frames[1], 15, 12, 26), "   ????????.???");
  EXPECT_EQ(HandlerTest::Glyphs(display->frames[1], 17, 12, 28), "   Error Code 0:1");
  EXPECT_EQ(LogLines(),
            Concat({kHeader,
                    RetryLines(1, 1),
                    kHeader,
                    {"  Permission denied opening file :", "  ????????.???", "  Error Code 0:1"},
                    RetryLines(2, 2)}));
}

// The log that cannot be written on the retry path is the handler's own failure: no retry,
// the box for the refused file, exit code 70.
TEST(RetryPolicyFailure, ALogThatCannotBeOpenedEndsTheRunWithSeventy) {
  HandlerTest t;
  testing::FaultInjectingFileSystem faulty(t.fake.host_files.get());
  t.fake.files = &faulty;
  zelmor::Run& r = t.Start();
  r.home_directory = "C:\\QUORVAN\\";
  r.current_file_id = FileId::kOptions;
  faulty.FailPath("QUORVAN.ERR", dos::kPermissionDenied, 1);
  HeldFile file{1};
  EXPECT_EQ(t.Guarded(std::ref(file)), dos::kPermissionDenied);
  EXPECT_EQ(file.calls, 1);
  EXPECT_TRUE(r.handler_failed);
  ASSERT_EQ(t.fake.diagnostics.size(), 1u);
  EXPECT_NE(t.fake.diagnostics[0].find("\\QUORVAN.ERR could not be opened"), std::string::npos);
  EXPECT_EQ(t.Glyphs(12, 12, 43), "Permission denied opening file :");
  EXPECT_EQ(t.Glyphs(15, 12, 33), "C:\\QUORVAN\\Quorvan.opt");
  EXPECT_EQ(r.toolkit.current_pane(), 0);
  EXPECT_EQ(t.fake.speaker.tones.size(), 3u);
  EXPECT_FALSE(t.fake.Exists("QUORVAN.ERR"));
}

TEST(RetryPolicyFailure, ALogThatCannotBeWrittenMidwayEndsTheRunWithSeventy) {
  HandlerTest t;
  testing::FaultInjectingFileSystem faulty(t.fake.host_files.get());
  t.fake.files = &faulty;
  zelmor::Run& r = t.Start();
  HeldFile file{1000};
  // The first retry goes through; the second entry's ReTry line (its 7th operation: the open,
  // two header lines, three details, then the retry line) cannot be written.
  int ops_before_second = 0;
  int entries = 0;
  auto op = [&]() -> DosError {
    DosError e = file();
    if (++entries == 2) ops_before_second = faulty.operations();
    if (entries == 2) faulty.FailAt(ops_before_second + 7, dos::kDiskFull);
    return e;
  };
  EXPECT_EQ(t.Guarded(op), dos::kPermissionDenied);
  EXPECT_EQ(file.calls, 2);
  EXPECT_EQ(r.retry_count[0], 1);
  EXPECT_EQ(
      t.LogLines(),
      Concat({kHeader,
              RetryLines(1, 1),
              kHeader,
              {"  Permission denied opening file :", "  ????????.???", "  Error Code 0:66"}}));
  EXPECT_EQ(r.toolkit.current_pane(), 0);
  EXPECT_EQ(t.Glyphs(12, 12, 43), "Permission denied opening file :");
  ASSERT_EQ(t.fake.diagnostics.size(), 1u);
  EXPECT_NE(t.fake.diagnostics[0].find("could not be written"), std::string::npos);
}

}  // namespace
}  // namespace zelmor

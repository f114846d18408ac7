// The error handler for every error but 70: the texts of the error table, the file named by
// CurrentFileId, the ErrorLog's place and lines, the tones, the ErrorBox, the wait, the stop,
// and the handler's own failure.
#include "errors/error_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fault_file_system.h"
#include "foundation/guard.h"
#include "handler_fixture.h"

namespace zelmor {
namespace {

using testing::HandlerTest;
using testing::kAsterisks;
using testing::kDateLine;
using Lines = std::vector<std::string>;

constexpr const char* kHome = "C:\\QUORVAN\\";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The ErrorBox's interior row as glyphs: the frame, then the text from column 12.
std::string BoxTextRow(const std::string& text) {
  std::string inner = " " + text;
  inner.resize(58, ' ');
  return "│" + inner + "│";
}
std::string BoxTextAttrs(const std::string& text) {
  return "74" + std::string("74") + Repeat("70", static_cast<int>(text.size())) +
         Repeat("74", 57 - static_cast<int>(text.size())) + "74";
}

class ErrorHandlerTest : public ::testing::Test, public HandlerTest {
 protected:
  void SetUp() override {
    Start();
    run->home_directory = kHome;
    run->current_file_id = FileId::kOptions;
  }
};

struct TableRow {
  int code;
  std::string line1;
  std::string line2;  // "<file>" for the file name, "<code>" for the code line
};

// Every row of the error table: the box's two lines, the log's lines byte for byte, the exit code.
TEST(ErrorTable, EachErrorIsLoggedShownAndBecomesTheExitCode) {
  const std::vector<TableRow> table = {
      {5, "Misc Error =  5", "<code>"},
      {7, "Out of memory", "Str=12*Left=180*Stack=950"},
      {52, "File not found:", "<file>"},
      {53, "File not found:", "<file>"},
      {57, "Device i/o error", "<code>"},
      {61, "Disk full", "<code>"},
      {62, "Misc Error =  62", "<code>"},
      {64, "Bad file name: ", "<file>"},
      {67, "Too many files open", "<code>"},
      {68, "Device unavailable", ""},
      {69, "Communication-buffer overflow", ""},
      {71, "Disk not ready", "<code>"},
      {72, "Disk-media error", "<code>"},
      {75, "Path/file access error opening:", "<file>"},
      {76, "Path/file access error opening:", "<file>"},
      {6, "Misc Error =  6", "<code>"},
      {24, "Misc Error =  24", "<code>"},
      {255, "Misc Error =  255", "<code>"},
  };
  for (const TableRow& row : table) {
    SCOPED_TRACE("error " + std::to_string(row.code));
    HandlerTest t;  // a fresh run and board for each error
    zelmor::Run& r = t.Start();
    r.home_directory = kHome;
    r.current_file_id = FileId::kOptions;
    std::string line2 = row.line2;
    if (line2 == "<file>") line2 = "C:\\QUORVAN\\Quorvan.opt";
    if (line2 == "<code>") line2 = "Error Code 0:66";

    EXPECT_EQ(t.Raise(row.code), row.code);
    EXPECT_EQ(r.error_text[0], row.line1);
    EXPECT_EQ(r.error_text[1], line2);
    EXPECT_EQ(t.LogLines(), (Lines{kAsterisks, kDateLine, row.line1, "  Error Code 0:66"}));
    EXPECT_EQ(t.Glyphs(12, 10, 69), BoxTextRow(row.line1));
    EXPECT_EQ(t.Attrs(12, 10, 69), BoxTextAttrs(row.line1));
    EXPECT_EQ(t.Glyphs(15, 10, 69), BoxTextRow(line2));
    EXPECT_EQ(t.Attrs(15, 10, 69), BoxTextAttrs(line2));
  }
}

TEST(ErrorTable, TooManyFilesReadsShorterOutsideTheStartUpInstance) {
  struct Case {
    HandlerGroup group;
    std::vector<HandlerInstance> armed;
    std::string line1;
  };
  const std::vector<Case> cases = {
      {HandlerGroup::kStartUp, {}, "Too many files open"},
      {HandlerGroup::kConfiguration, {HandlerInstance::kConfiguration}, "Too many files"},
      {HandlerGroup::kEnforcement, {HandlerInstance::kEnforcement}, "Too many files"},
      // A group whose instance is not armed falls to the start-up instance.
      {HandlerGroup::kConfiguration, {}, "Too many files open"},
  };
  for (const Case& c : cases) {
    HandlerTest t;
    zelmor::Run& r = t.Start();
    for (HandlerInstance instance : c.armed) r.Arm(instance);
    GroupScope scope(r, c.group);
    EXPECT_EQ(t.Raise(dos::kTooManyFiles), dos::kTooManyFiles);
    EXPECT_EQ(r.error_text[0], c.line1);
  }
}

TEST_F(ErrorHandlerTest, TheMemoryReportShowsKilobytesRoundedDownAndStackBytes) {
  fake.memory = {12 * 1024 + 1023, 1024 * 1024 - 1, 7};
  EXPECT_EQ(Raise(dos::kOutOfMemory), dos::kOutOfMemory);
  EXPECT_EQ(run->error_text[1], "Str=12*Left=1023*Stack=7");
  // The log keeps the code line, not the report.
  EXPECT_EQ(LogLines(), (Lines{kAsterisks, kDateLine, "Out of memory", "  Error Code 0:66"}));
}

TEST_F(ErrorHandlerTest, TheCodeLineNamesTheProcedureEnteredLast) {
  run->current_proc_id = ProcId::kEmptyConfigurationBox;
  EXPECT_EQ(Raise(dos::kDiskFull), dos::kDiskFull);
  EXPECT_EQ(run->error_text[1], "Error Code 0:2");
  EXPECT_EQ(LogLines().back(), "  Error Code 0:2");
}

TEST_F(ErrorHandlerTest, TheFileIsNamedByCurrentFileId) {
  const std::vector<std::pair<int16_t, std::string>> cases = {
      {1, "C:\\QUORVAN\\Quorvan.dat"},
      {3, "C:\\PCB\\PCBoard.dat"},
      {4, "C:\\QUORVAN\\Quorvan.cfg"},
      {5, "C:\\QUORVAN\\Quorvan.opt"},
      {0, "????????.???"},
      {2, "????????.???"},
      {6, "????????.???"},
      {-1, "????????.???"},
  };
  std::filesystem::create_directories(fake.Host("PCB"));
  SetPCBoardDirectory("  C:\\PCB  ");
  for (const auto& [id, name] : cases) {
    run->current_file_id = static_cast<FileId>(id);
    EXPECT_EQ(ReportedFileName(*run), name) << id;
  }
  run->current_file_id = FileId::kPCBoardDat;
  EXPECT_EQ(Raise(dos::kFileNotFound), dos::kFileNotFound);
  EXPECT_EQ(Glyphs(15, 12, 29), "C:\\PCB\\PCBoard.dat");
}

TEST_F(ErrorHandlerTest, BeforeAnyRunConfigRecordTheLogLiesAtTheRootOfTheCurrentDrive) {
  // The record is all zero bytes until it has been read.
  EXPECT_EQ(Raise(dos::kFileNotFound), dos::kFileNotFound);
  EXPECT_EQ(LogLines("QUORVAN.ERR"),
            (Lines{kAsterisks, kDateLine, "File not found:", "  Error Code 0:66"}));
  EXPECT_EQ(run->error_text[1], "C:\\QUORVAN\\Quorvan.opt");
  EXPECT_EQ(run->run_config.PCBoardDirectory(), std::string(50, ' '));
}

TEST_F(ErrorHandlerTest, TheLogPathComesFromThePCBoardDirectoryField) {
  struct Case {
    std::string field;
    std::string log;          // below drive C
    std::string field_after;  // trimmed
  };
  const std::vector<Case> cases = {
      {"C:\\PCB", "PCB/QUORVAN.ERR", "C:\\PCB"},
      {"  C:\\PCB\t", "PCB/QUORVAN.ERR", "C:\\PCB"},
      {"C:", "QUORVAN.ERR", ""},
      {"X", "QUORVAN.ERR", ""},
      {"", "QUORVAN.ERR", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("field '" + c.field + "'");
    HandlerTest t;
    zelmor::Run& r = t.Start();
    std::filesystem::create_directories(t.fake.Host("PCB"));
    t.SetPCBoardDirectory(c.field);
    EXPECT_EQ(t.Raise(dos::kDiskFull), dos::kDiskFull);
    EXPECT_EQ(t.LogLines(c.log), (Lines{kAsterisks, kDateLine, "Disk full", "  Error Code 0:66"}));
    std::string after = r.run_config.PCBoardDirectory();
    after.erase(after.find_last_not_of(" \t") + 1);
    after.erase(0, after.find_first_not_of(" \t") == std::string::npos
                       ? after.size()
                       : after.find_first_not_of(" \t"));
    EXPECT_EQ(after, c.field_after);
  }
}

TEST_F(ErrorHandlerTest, ABareDriveFieldIsBlankForTheNextErrorsFileNameAndLog) {
  SetPCBoardDirectory("C:");
  run->current_file_id = FileId::kPCBoardDat;
  // A file held by another process first: the entry names the field as it was.
  int calls = 0;
  EXPECT_EQ(
      Guarded([&] { return ++calls == 1 ? DosError::Of(dos::kPermissionDenied) : DosError::Ok(); }),
      -1);
  EXPECT_EQ(fake.screen.RowText(15), "");  // the retry window has gone again
  EXPECT_EQ(run->run_config.PCBoardDirectory(), std::string(50, ' '));
  // The next error sees the blanked field in its file name as well.
  EXPECT_EQ(Raise(dos::kFileNotFound), dos::kFileNotFound);
  EXPECT_EQ(run->error_text[1], "\\PCBoard.dat");
  EXPECT_EQ(LogLines(), (Lines{kAsterisks, kDateLine, "  ReTry #1 in 5 Seconds", kAsterisks,
                               kDateLine, "File not found:", "  Error Code 0:66"}));
}

TEST_F(ErrorHandlerTest, TheLogIsAppendedToAndNeverTruncated) {
  fake.WriteFile("QUORVAN.ERR", "an earlier entry\r\n");
  EXPECT_EQ(Raise(dos::kDiskNotReady), dos::kDiskNotReady);
  EXPECT_EQ(LogLines(), (Lines{"an earlier entry", kAsterisks, kDateLine, "Disk not ready",
                               "  Error Code 0:66"}));
}

TEST_F(ErrorHandlerTest, TheDateLineIsMonthDayYearAndTheTimeOnTheTwentyFourHourClock) {
  fake.clock.local_time = {2003, 5, 7, 9, 3, 59};
  EXPECT_EQ(Raise(dos::kDiskFull), dos::kDiskFull);
  EXPECT_EQ(LogLines()[1], "05-07-03 (09:03) Quorvandix v1.0");
}

// The ErrorBox cell for cell, drawn over whatever the screen shows and left there; a text
// longer than the interior runs over the right frame.
TEST_F(ErrorHandlerTest, TheErrorBoxIsDrawnCellForCellOverTheScreen) {
  fake.screen.SetColor(2, 1);
  fake.screen.Clear();
  for (int r = 1; r <= 25; ++r) {
    fake.screen.Locate(r, 1);
    fake.screen.Print(std::string(80, static_cast<char>('a' + r - 1)), false);
  }
  run->home_directory = "C:\\" + std::string(54, 'L') + "\\";
  EXPECT_EQ(Raise(dos::kFileNotFound), dos::kFileNotFound);

  const std::string long_name = run->home_directory + "Quorvan.opt";  // 69 characters
  ASSERT_EQ(long_name.size(), 69u);
  const std::vector<std::string> rows = {
      "┌" + Repeat("─", 24) + " Error! " + Repeat("─", 26) + "┐",
      "│" + std::string(58, ' ') + "│",
      BoxTextRow("File not found:"),
      "│" + std::string(58, ' ') + "│",
      "│" + std::string(58, ' ') + "│",
      // Columns 12 to 80 hold the name; the frame at column 69 is overwritten.
      "│ " + long_name.substr(0, 69),
      "│" + std::string(58, ' ') + "│",
      "└" + Repeat("─", 58) + "┘",
  };
  for (int r = 10; r <= 17; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const int to = r == 15 ? 80 : 69;
    EXPECT_EQ(Glyphs(r, 10, to), rows[r - 10]);
    // What lies left and right of the box is untouched.
    EXPECT_EQ(Glyphs(r, 1, 9), std::string(9, static_cast<char>('a' + r - 1)));
    EXPECT_EQ(Attrs(r, 1, 9), Repeat("12", 9));
    if (to < 80) {
      EXPECT_EQ(Glyphs(r, 70, 80), std::string(11, static_cast<char>('a' + r - 1)));
    }
  }
  EXPECT_EQ(Attrs(10, 10, 69), Repeat("74", 60));
  EXPECT_EQ(Attrs(11, 10, 69), Repeat("74", 60));
  EXPECT_EQ(Attrs(12, 10, 69), BoxTextAttrs("File not found:"));
  EXPECT_EQ(Attrs(15, 10, 80), "7474" + Repeat("70", 69));
  EXPECT_EQ(Attrs(17, 10, 69), Repeat("74", 60));
  EXPECT_EQ(Glyphs(9, 1, 80), std::string(80, 'i'));
  EXPECT_EQ(Glyphs(18, 1, 80), std::string(80, 'r'));
}

// The three tones, then the box, then a 10-second wait; then every file is closed, and the
// colours and the cursor are left for the operator's prompt.
TEST_F(ErrorHandlerTest, TonesThenTheBoxThenTenSecondsThenTheStop) {
  OpenFile(*run, handle::kNoticeList, "Tmp.dat", OpenMode::kAppend, Access::kWrite);
  const uint64_t start = fake.clock.Micros();
  EXPECT_EQ(Raise(dos::kDiskMediaError), dos::kDiskMediaError);

  ASSERT_EQ(fake.speaker.tones.size(), 3u);
  EXPECT_EQ(fake.speaker.tones[0].hz, 1000);
  EXPECT_EQ(fake.speaker.tones[0].ticks, 2);
  EXPECT_EQ(fake.speaker.tones[1].hz, 300);
  EXPECT_EQ(fake.speaker.tones[1].ticks, 1);
  EXPECT_EQ(fake.speaker.tones[2].hz, 1000);
  EXPECT_EQ(fake.speaker.tones[2].ticks, 3);
  // Each tone starts when the one before it has ended.
  EXPECT_EQ(fake.speaker.tones[1].at_micros - fake.speaker.tones[0].at_micros, MicrosForTicks(2));
  EXPECT_EQ(fake.speaker.tones[2].at_micros - fake.speaker.tones[1].at_micros, MicrosForTicks(1));

  // The last frame shown before the end is the box, shown when the wait began.
  ASSERT_FALSE(display->frames.empty());
  const testing::Frame& waited = display->frames.back();
  EXPECT_EQ(HandlerTest::Glyphs(waited, 12, 10, 69), BoxTextRow("Disk-media error"));
  const uint64_t tones_end = fake.speaker.tones[2].at_micros + MicrosForTicks(3);
  EXPECT_EQ(waited.at_micros, tones_end);
  EXPECT_EQ(fake.clock.Micros() - tones_end, 10'000'000u);
  EXPECT_EQ(testing::TicksAt(fake.clock.Micros() - start),
            testing::TicksAt(MicrosForTicks(6) + 10'000'000));

  for (int n = 1; n < handle::kCount; ++n) EXPECT_FALSE(run->IsOpen(n)) << n;
  EXPECT_EQ(fake.screen.foreground(), 15);
  EXPECT_EQ(fake.screen.background(), 0);
  EXPECT_EQ(fake.screen.cursor_row(), 23);
  EXPECT_EQ(fake.screen.cursor_column(), 1);
}

TEST_F(ErrorHandlerTest, AKeyEndsTheTenSecondWaitAndStaysForTheNextRead) {
  fake.keyboard.PressAt(40, 'x');
  EXPECT_EQ(Raise(dos::kDiskFull), dos::kDiskFull);
  EXPECT_EQ(fake.Ticks(), 40u);
  EXPECT_EQ(fake.keyboard.buffered(), 1u);
}

TEST_F(ErrorHandlerTest, TheErrorTextLinesAreEmptyUntilTheHandlerFillsThem) {
  EXPECT_EQ(run->error_text[0], "");
  EXPECT_EQ(run->error_text[1], "");
  EXPECT_EQ(Raise(dos::kDeviceUnavailable), dos::kDeviceUnavailable);
  EXPECT_EQ(run->error_text[0], "Device unavailable");
  EXPECT_EQ(run->error_text[1], "");
  EXPECT_EQ(Glyphs(15, 10, 69), BoxTextRow(""));
}

// When the log cannot be opened: the box for the original error all the same, one plain line
// naming the log and the host's reason, the original number as exit code, and the handler is
// never entered again.
TEST_F(ErrorHandlerTest, ALogThatCannotBeOpenedIsTheHandlersOwnFailure) {
  SetPCBoardDirectory("C:\\NOSUCHDIR");
  EXPECT_EQ(Raise(dos::kFileNotFound), dos::kFileNotFound);
  EXPECT_TRUE(run->handler_failed);
  ASSERT_EQ(fake.diagnostics.size(), 1u);
  const std::string& line = fake.diagnostics[0];
  EXPECT_NE(line.find("C:\\NOSUCHDIR\\QUORVAN.ERR"), std::string::npos) << line;
  EXPECT_NE(line.find("No such file or directory"), std::string::npos) << line;
  EXPECT_NE(line.find("error 53"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(Glyphs(12, 10, 69), BoxTextRow("File not found:"));
  EXPECT_EQ(Glyphs(15, 10, 69), BoxTextRow("C:\\QUORVAN\\Quorvan.opt"));
  EXPECT_EQ(fake.speaker.tones.size(), 3u);
  EXPECT_GE(fake.clock.Micros(), 10'000'000u);
  EXPECT_FALSE(fake.Exists("NOSUCHDIR"));

  // A later error ends the run at once with its number: no box, no tone, no second line.
  fake.screen.SetColor(7, 0);
  fake.screen.Clear();
  const uint64_t before = fake.clock.Micros();
  EXPECT_EQ(Raise(dos::kDiskFull), dos::kDiskFull);
  EXPECT_EQ(fake.screen.RowText(12), "");
  EXPECT_EQ(fake.speaker.tones.size(), 3u);
  EXPECT_EQ(fake.clock.Micros(), before);
  EXPECT_EQ(fake.diagnostics.size(), 1u);
}

TEST(HandlerFailure, ALogThatCannotBeWrittenEndsTheRunWithTheOriginalError) {
  // The first, the second or the third write of the entry fails.
  for (int failing_write = 1; failing_write <= 4; ++failing_write) {
    SCOPED_TRACE("write " + std::to_string(failing_write));
    HandlerTest t;
    testing::FaultInjectingFileSystem faulty(t.fake.host_files.get());
    t.fake.files = &faulty;
    zelmor::Run& r = t.Start();
    // The handler's operations: the open of the log, then one write per line.
    faulty.FailAt(faulty.operations() + 1 + failing_write, dos::kDiskFull);
    EXPECT_EQ(t.Raise(dos::kDeviceIoError), dos::kDeviceIoError);
    EXPECT_EQ(faulty.faults(), 1);
    EXPECT_TRUE(r.handler_failed);
    ASSERT_EQ(t.fake.diagnostics.size(), 1u);
    EXPECT_NE(t.fake.diagnostics[0].find("\\QUORVAN.ERR"), std::string::npos);
    EXPECT_NE(t.fake.diagnostics[0].find("DOS error 61"), std::string::npos);
    EXPECT_NE(t.fake.diagnostics[0].find("error 57"), std::string::npos);
    // The lines before the failing one are there; none after it.
    const Lines all = {kAsterisks, kDateLine, "Device i/o error", "  Error Code 0:66"};
    EXPECT_EQ(t.LogLines(), Lines(all.begin(), all.begin() + failing_write - 1));
    EXPECT_EQ(t.Glyphs(12, 10, 69), BoxTextRow("Device i/o error"));
    EXPECT_EQ(t.fake.speaker.tones.size(), 3u);
    EXPECT_FALSE(r.IsOpen(handle::kErrorLog));
  }
}

// Every open and write fault in turn, as with the tests that fail call 1, then 2, then 3: the
// run always ends with the original number, and the handler never runs twice.
TEST(HandlerFailure, AFaultAtAnyOfTheHandlersOperationsEndsWithTheOriginalNumber) {
  for (int n = 1;; ++n) {
    HandlerTest t;
    testing::FaultInjectingFileSystem faulty(t.fake.host_files.get());
    t.fake.files = &faulty;
    t.Start();
    faulty.FailAt(faulty.operations() + n, dos::kDiskNotReady, /*persistent=*/true);
    EXPECT_EQ(t.Raise(dos::kDiskMediaError), dos::kDiskMediaError);
    EXPECT_EQ(t.fake.speaker.tones.size(), 3u);
    if (faulty.faults() == 0) break;
    EXPECT_EQ(t.fake.diagnostics.size(), 1u) << n;
    ASSERT_LT(n, 10);
  }
}

}  // namespace
}  // namespace zelmor

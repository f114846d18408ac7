/*
 * Checks how ReadRunConfig fills the run from the configuration file, and how the run ends when
 * the file is missing, too short or unreadable. The fixture builds a run on a fake platform whose
 * display captures the first forced refresh, and RunToEnd turns the exception that ends a run into
 * a return value. The tests set the home directory and prepare the file first, then compare the
 * run's state, the captured frame, the final screen and the elapsed ticks. The read-failure test
 * builds a run of its own over a file system that injects the fault.
 */
#include "config/run_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_platform.h"
#include "fault_file_system.h"
#include "package_fixture.h"

namespace zelmor::testing {
namespace {

// Takes a piece of several characters, such as the two hex digits of one cell's attribute, which
// the string fill constructor cannot repeat.
std::string Repeat(std::string_view piece, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += piece;
  return result;
}

// Keeps a copy of the screen as the operator first saw it during a wait.
class FirstFrame : public Display {
 public:
  explicit FirstFrame(Screen& screen) : screen_(screen) {}
  void Refresh(bool force) override {
    // A copy is needed because screen_ refers to the live screen, which is cleared before the run
    // ends. Later forced refreshes leave the first copy alone.
    if (force && !frame) frame = screen_;
  }
  void Suspend() override {}
  void Resume() override {}
  void Finish() override {}
  std::optional<Screen> frame;

 private:
  Screen& screen_;
};

struct RunConfigTest : ::testing::Test {
  RunConfigTest() {
    InstallBoard(fake);
    fake.WriteFile(kRunConfigFile, "");  // each test writes its own
  }
  zelmor::Platform WithFrames() {
    zelmor::Platform p = fake.Get();
    p.display = &frames;
    return p;
  }
  // Returns -1 when the read comes back normally, which keeps success apart from exit code 0, the
  // code of the not-configured stop.
  int RunToEnd() {
    try {
      ReadRunConfig(run);
    } catch (const RunEnd& end) {
      return end.exit_code;
    }
    return -1;
  }
  void LoadHome() { run.home_directory = "C:\\QUORVAN\\"; }
  FakePlatform fake;
  FirstFrame frames{fake.screen};
  // Must stay declared after fake and frames: members are initialized in declaration order, and
  // WithFrames uses both.
  zelmor::Run run{WithFrames()};
};

TEST_F(RunConfigTest, RecordOneIsReadAndTheRestIgnored) {
  LoadHome();
  // 87 bytes is exactly one record, and one byte less ends the run in the box test; 200 adds bytes
  // that must be ignored.
  for (size_t length : {87u, 200u}) {
    std::string bytes = RunConfigBytes("C:\\PCB");
    bytes.resize(length, 'z');
    fake.WriteFile(kRunConfigFile, bytes);
    // Overwrites what the previous turn read, so stale bytes cannot satisfy the comparison.
    run.run_config.bytes.fill(0xAA);
    EXPECT_EQ(RunToEnd(), -1) << length;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.run_config.bytes.data()), 87),
              bytes.substr(0, 87));
    // The field keeps its padding: 6 characters and 44 blanks make 50.
    EXPECT_EQ(run.run_config.PCBoardDirectory(), "C:\\PCB" + std::string(44, ' '));
    EXPECT_EQ(run.current_file_id, FileId::kRunConfig);
    EXPECT_FALSE(run.IsOpen(handle::kRunConfigInPass));
  }
}

TEST_F(RunConfigTest, AMissingFileIsTheNotConfiguredStop) {
  LoadHome();
  // The fixture's constructor has already created the file, so it has to be removed.
  std::remove(fake.Host(kRunConfigFile).c_str());
  EXPECT_EQ(RunToEnd(), 0);
  EXPECT_EQ(fake.screen.TextDump(), "Quorvandix NOT Configured.  Exiting...\n");
}

TEST_F(RunConfigTest, AFileWithoutAWholeRecordShowsTheBoxThenEndsWith15) {
  LoadHome();
  fake.WriteFile(kRunConfigFile, std::string(86, 'c'));
  fake.screen.SetColor(7, 0);
  // Text outside the box, to show that drawing the box leaves the rest of the screen in place.
  fake.screen.Print("under the box", true);
  EXPECT_EQ(RunToEnd(), 15);

  ASSERT_TRUE(frames.frame.has_value());
  const Screen& box = *frames.frame;
  const std::string side = "\xB3" + std::string(61, ' ') + "\xB3";
  // Builds one row from left blanks, the text and a fill up to 61 columns: for "Record 212", 25 +
  // 10 + 26. The text must fit in 61 - left, or the unsigned subtraction wraps.
  auto interior = [](int left, const std::string& text) {
    std::string row = std::string(8, ' ') + "\xB3" + std::string(static_cast<size_t>(left), ' ') +
                      text + std::string(static_cast<size_t>(61 - left) - text.size(), ' ') +
                      "\xB3";
    return row;
  };
  const std::string blank = std::string(8, ' ') + side;
  EXPECT_EQ(box.RowText(1), "under the box");
  // The title line fills the same 61 columns: 25 + 11 + 25, the 11 including the blank after the
  // number.
  EXPECT_EQ(box.RowText(8), std::string(8, ' ') + "\xDA" + Repeat("\xC4", 25) + "Record 211 " +
                                Repeat("\xC4", 25) + "\xBF");
  EXPECT_EQ(box.RowText(9), blank);
  EXPECT_EQ(box.RowText(10), interior(25, "Record 212"));
  EXPECT_EQ(box.RowText(11), interior(25, "Record 213"));
  EXPECT_EQ(box.RowText(12), interior(25, "Record 214"));
  EXPECT_EQ(box.RowText(13), blank);
  EXPECT_EQ(box.RowText(14), blank);
  EXPECT_EQ(box.RowText(15), std::string(8, ' ') + "\xC3" + Repeat("\xC4", 61) + "\xB4");
  EXPECT_EQ(box.RowText(16), interior(26, "Record 49"));
  EXPECT_EQ(box.RowText(17), std::string(8, ' ') + "\xC0" + Repeat("\xC4", 61) + "\xD9");
  EXPECT_EQ(box.RowText(25), " 1" + std::string(26, ' ') + "Press a key to continue");
  // Colours: the frame line and its text red on light grey, the texts black on light grey.
  EXPECT_EQ(box.At(8, 35).Attribute(), 0x74);
  // The left bar is in column 9 and 25 blanks follow, so column 35 holds the text's first letter;
  // in row 16, with 26 blanks, it is column 36.
  EXPECT_EQ(box.At(10, 35).Attribute(), 0x70);
  EXPECT_EQ(box.At(16, 36).Attribute(), 0x70);
  EXPECT_EQ(box.At(15, 9).Attribute(), 0x74);
  EXPECT_EQ(box.At(13, 40).Attribute(), 0x74);  // the interior is cleared in the frame colours
  // The row below the box carries its shadow: 63 cells, as wide as the box, but from column 11
  // instead of 9. Each cell is two hex digits, and 10 + 63 + 7 makes 80.
  EXPECT_EQ(box.RowAttributes(18), Repeat("07", 10) + Repeat("08", 63) + Repeat("07", 7));

  // Then the cleared screen with records 102 and 101, and every file closed.
  EXPECT_EQ(fake.screen.TextDump(), "Record 102\nRecord 101\n");
  EXPECT_EQ(fake.screen.At(1, 1).Attribute(), 0x0F);
  // No key was pressed, so the countdown ran its full length; the next test ends after 2 ticks.
  EXPECT_EQ(fake.Ticks(), 90u);
  EXPECT_TRUE(run.armed[static_cast<int>(HandlerInstance::kConfiguration)]);
  for (int h = 1; h < handle::kCount; ++h) EXPECT_FALSE(run.IsOpen(h));
  EXPECT_EQ(fake.ReadFile(kRunConfigFile), std::string(86, 'c'));
}

TEST_F(RunConfigTest, AKeyShortensTheBoxsCountdown) {
  LoadHome();
  fake.WriteFile(kRunConfigFile, "");
  // The key is queued before the run starts, so the wait finds it at once.
  fake.keyboard.Press(' ');
  EXPECT_EQ(RunToEnd(), 15);
  EXPECT_EQ(fake.Ticks(), 2u);
}

TEST_F(RunConfigTest, ReadingFailuresGoToTheEnforcementInstance) {
  FaultInjectingFileSystem faults(fake.host_files.get());
  // Has to come before Get below, so that the new run is built on the failing file system.
  fake.files = &faults;
  zelmor::Run faulty(fake.Get());
  faulty.home_directory = "C:\\QUORVAN\\";
  fake.WriteFile(kRunConfigFile, RunConfigBytes("C:\\PCB"));
  // Static, so that the lambda can set them without a capture.
  static HandlerInstance instance;
  static int named;
  faulty.error_handler = [](zelmor::Run& r, const DosError& error) {
    instance = r.HandlingInstance();
    named = static_cast<int>(r.current_file_id);
    EndRun(error.code);
  };
  // Both instances are armed, so the result shows which of the two handles the error.
  faulty.Arm(HandlerInstance::kStartUp);
  faulty.Arm(HandlerInstance::kEnforcement);
  faults.FailPath("Quorvan.cfg", dos::kDeviceUnavailable, 1);
  try {
    ReadRunConfig(faulty);
    ADD_FAILURE() << "no error";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, dos::kDeviceUnavailable);
  }
  EXPECT_EQ(instance, HandlerInstance::kEnforcement);
  EXPECT_EQ(named, 4);
}

}  // namespace
}  // namespace zelmor::testing

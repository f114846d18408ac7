/*
 * Checks how the text catalog is opened and read on a fake platform. OpenCatalog reads the options
 * file first and then opens the catalog in the home folder; after that ReadCatalogText fetches a
 * record by its number, and ShowFileMessage builds its screen from such records. A missing options
 * file or catalog ends the run with a message and exit code 0, while other errors go to the run's
 * error handler. Both ways out arrive here as a RunEnd exception, which the tests catch to see the
 * exit code.
 */
#include "config/catalog.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"
#include "fault_file_system.h"
#include "foundation/guard.h"
#include "package_fixture.h"

namespace zelmor::testing {
namespace {

using namespace std::string_literals;

struct CatalogTest : ::testing::Test {
  CatalogTest() {
    InstallBoard(fake);
    // The list is static and outlives the fixture, so entries of an earlier test have to go.
    handled.clear();
  }
  // Ends the run at the handler, remembering the error and the file named.
  static void Handler(zelmor::Run& run, const DosError& error) {
    handled.push_back({error.code, static_cast<int>(run.current_file_id)});
    // EndRun throws RunEnd, so the handler does not return to the code that failed; the DOS error
    // code becomes the exit code.
    EndRun(error.code);
  }
  void Catalog(const std::string& bytes) { fake.WriteFile(kCatalogFile, bytes); }
  // Gives the exit code of a body that ends the run, or -1 when the body returns normally.
  int RunToEnd(void (*body)(zelmor::Run&)) {
    try {
      body(run);
    } catch (const RunEnd& end) {
      return end.exit_code;
    }
    return -1;
  }
  struct Handled {
    int code;
    int file_id;
  };
  // Static because Handler is installed as a plain function pointer and has no fixture object to
  // write to.
  static inline std::vector<Handled> handled;
  FakePlatform fake;
  // Declared after fake, since members are built in order and this one is made from it.
  zelmor::Run run{fake.Get()};
};

// Position 70 x N counts from one, so record 1 starts at offset 69 and the 69 filler bytes belong
// to no record. Trailing 0x20 bytes are cut from the text; a tab or NUL at the end stops the
// cutting.
TEST_F(CatalogTest, RecordNLiesAtOneBasedPosition70TimesN) {
  std::string bytes(69, '#');
  bytes += "First record" + std::string(58, ' ');
  bytes += "  Second, leading blanks kept\t" + std::string(40, ' ');
  bytes += std::string(70, ' ');                    // record 3: blanks only
  // The s suffix keeps the bytes after the embedded NUL, where a plain literal would end the
  // string.
  bytes += "nul\0inside"s + std::string(60, '\0');  // record 4: NULs are not trimmed
  Catalog(bytes);
  OpenCatalog(run);
  EXPECT_EQ(ReadCatalogText(run, 1), "First record");
  EXPECT_EQ(ReadCatalogText(run, 2), "  Second, leading blanks kept\t");
  EXPECT_EQ(ReadCatalogText(run, 3), "");
  EXPECT_EQ(ReadCatalogText(run, 4), "nul\0inside"s + std::string(60, '\0'));
  // Positions are rounded to the nearest whole number.
  EXPECT_EQ(ReadCatalogText(run, 1.0 + 1.0 / 70), "irst record");
  // 69.4 rounds to position 69, the last filler byte. The case above gives position 71, one byte
  // into record 1.
  EXPECT_EQ(ReadCatalogText(run, 69.4 / 70), "#First record");
}

// With texts at offsets 0, 70 and 140, record 1 covers offsets 69 to 138: the last blank of the
// first text, then the second text.
TEST_F(CatalogTest, ACatalogLaidOutFromOffsetZeroIsReadShifted) {
  std::string bytes;
  for (int n = 1; n <= 3; ++n) {
    std::string text = "Text " + std::to_string(n);
    bytes += text + std::string(70 - text.size(), ' ');
  }
  Catalog(bytes);
  OpenCatalog(run);
  // Record 1 starts on the last byte of the first 70.
  EXPECT_EQ(ReadCatalogText(run, 1), " Text 2");
}

// The file has 145 bytes. Record 2 starts at position 140 and gets the six bytes left, while
// record 3 would start at 210 and gives an empty text, not an error.
TEST_F(CatalogTest, ARecordPastTheEndGivesTheBytesThatAreThere) {
  std::string bytes(69, '#');
  bytes += "Whole" + std::string(65, ' ');
  bytes += "Half  ";  // record 2 has six of its 70 bytes
  Catalog(bytes);
  OpenCatalog(run);
  EXPECT_EQ(ReadCatalogText(run, 1), "Whole");
  EXPECT_EQ(ReadCatalogText(run, 2), "Half");
  EXPECT_EQ(ReadCatalogText(run, 3), "");
  EXPECT_EQ(ReadCatalogText(run, 1e6), "");
  Catalog("");
  // Opening again picks up the replaced file; an empty catalog opens without an error.
  OpenCatalog(run);
  EXPECT_EQ(ReadCatalogText(run, 1), "");
}

TEST_F(CatalogTest, APositionBeforeTheFileOrPast32BitsIsABadRecordNumber) {
  run.error_handler = &Handler;
  OpenCatalog(run);
  // The positions come to 0, -70, 0.49 rounded to 0, and 2,170,000,000, which is past the signed
  // 32-bit limit of 2,147,483,647.
  for (double record : {0.0, -1.0, 0.007, 3.1e7}) {
    handled.clear();
    try {
      ReadCatalogText(run, record);
      ADD_FAILURE() << record;
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exit_code, 63) << record;
    }
  }
  // 70 x 0.0072 rounds to position 1: the file's first 70 bytes.
  EXPECT_EQ(ReadCatalogText(run, 0.0072), std::string(69, '#') + "R");
}

TEST_F(CatalogTest, OpenCatalogReadsTheOptionsAgainAndReopensHandle10) {
  OpenCatalog(run);
  EXPECT_EQ(run.current_file_id, FileId::kCatalog);
  EXPECT_EQ(run.home_directory, "C:\\QUORVAN\\");
  File* first = run.file(handle::kCatalog);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ReadCatalogText(run, 214), "Record 214");
  OpenCatalog(run);
  ASSERT_TRUE(run.IsOpen(handle::kCatalog));
  EXPECT_EQ(ReadCatalogText(run, 49), "Record 49");
  // The options file is needed only while the catalog is being opened, so its handle is closed
  // again by then.
  EXPECT_FALSE(run.IsOpen(handle::kOptions));
}

TEST_F(CatalogTest, AMissingCatalogEndsTheRunWithItsMessage) {
  fake.WriteFile("QUORVAN/elsewhere", "");
  std::remove(fake.Host(kCatalogFile).c_str());
  fake.WriteFile("open.txt", "x");
  // An unrelated open file, there to show that ending the run closes the other handles as well.
  OpenFile(run, 3, "C:\\open.txt", OpenMode::kBinary, Access::kRead);
  EXPECT_EQ(RunToEnd(OpenCatalog), 0);
  EXPECT_EQ(fake.screen.TextDump(),
            "Quorvandix Text File Not Found!\n"
            "File name : C:\\QUORVAN\\Quorvan.dat\n"
            "Exiting\n");
  EXPECT_EQ(fake.screen.At(1, 1).Attribute(), 0x0F);
  EXPECT_FALSE(run.IsOpen(3));
  EXPECT_EQ(run.current_file_id, FileId::kCatalog);
}

// Without environment entries the home folder is empty, so the options file is found under its
// bare name and the message shows the catalog without a folder.
TEST_F(CatalogTest, WithAnEmptyHomeTheMessageNamesTheCatalogAlone) {
  fake.environment.entries.clear();
  fake.WriteFile("Quorvan.opt", OptionsBytes());
  EXPECT_EQ(RunToEnd(OpenCatalog), 0);
  EXPECT_EQ(fake.Row(2), "File name : Quorvan.dat");
}

// The order matters to the user: the message is about the missing configuration, and
// current_file_id still names the options file.
TEST_F(CatalogTest, AMissingOptionsFileStopsBeforeTheCatalogIsLookedAt) {
  std::remove(fake.Host(kOptionsFile).c_str());
  EXPECT_EQ(RunToEnd(OpenCatalog), 0);
  EXPECT_EQ(fake.screen.TextDump(), "Quorvandix NOT Configured.  Exiting...\n");
  EXPECT_EQ(run.current_file_id, FileId::kOptions);
}

TEST_F(CatalogTest, OtherFailuresGoToTheHandlerNamingTheCatalog) {
  FaultInjectingFileSystem faults(fake.host_files.get());
  fake.files = &faults;
  // A second Run is needed because the fixture's own was built before the file system was swapped.
  zelmor::Run faulty(fake.Get());
  faulty.error_handler = &Handler;
  faults.FailPath("Quorvan.dat", dos::kDeviceIoError, 1);
  try {
    OpenCatalog(faulty);
    ADD_FAILURE() << "no error";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, dos::kDeviceIoError);
  }
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].file_id, 1);
}

TEST_F(CatalogTest, ShowFileMessageNamesTheFileInUpperCaseWithItsTones) {
  OpenCatalog(run);
  // Needs the open catalog, since records 102 and 87 supply the words around the file name.
  ShowFileMessage(run, "tmp.dat");
  EXPECT_EQ(fake.screen.TextDump(), "Record 102\n  TMP.DAT Record 87\n");
  EXPECT_EQ(fake.screen.At(2, 1).Attribute(), 0x0F);
  ASSERT_EQ(fake.speaker.tones.size(), 2u);
  EXPECT_EQ(fake.speaker.tones[0].hz, 1500);
  EXPECT_EQ(fake.speaker.tones[0].ticks, 20);
  EXPECT_EQ(fake.speaker.tones[0].at_micros, 0u);
  EXPECT_EQ(fake.speaker.tones[1].hz, 1000);
  EXPECT_EQ(fake.speaker.tones[1].ticks, 10);
  // 20 ticks of tone, then a 16-tick wait (its first change comes within a tick).
  EXPECT_GE(BiosTickAt(fake.speaker.tones[1].at_micros), 35u);
  EXPECT_LE(BiosTickAt(fake.speaker.tones[1].at_micros), 36u);
  // The second tone ends at about tick 46, so some 30 ticks of waiting follow before the call
  // returns.
  EXPECT_GE(fake.Ticks(), 76u);
  EXPECT_LE(fake.Ticks(), 78u);
}

}  // namespace
}  // namespace zelmor::testing

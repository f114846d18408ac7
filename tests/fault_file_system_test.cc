/*
 * Checks the fault-injecting wrapper over the fake platform's files: its numbering, one-time and
 * persistent faults, path faults, and files used after their file system is gone. The fixture's
 * Work runs a fixed sequence of 16 operations and returns the first error it meets. The last test
 * relies on that fixed length to fail each operation in turn, so adding a step to Work or a line
 * to RULES.TXT changes the expected counts.
 */
#include "fault_file_system.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace zelmor::testing {
namespace {

class FaultFileSystemTest : public ::testing::Test {
 protected:
  FaultFileSystemTest() {
    // Two lines, which makes the loop in Work run three rounds, the last one only finding the end.
    fake_.WriteFile("RULES.TXT", "20:10:50\r\n30:20:60\r\n");
    // Two records of 400 bytes; the second starts at offset 400.
    fake_.WriteFile("USERS", std::string(800, ' '));
  }

  // A small piece of work with every kind of operation: the lines of RULES.TXT are appended to
  // Zelmor.BLT, and record 2 of USERS is rewritten under its lock.
  DosError Work(FileSystem& files) {
    std::unique_ptr<File> rules, bulletin, users;
    if (DosError e = files.Open("C:\\RULES.TXT", OpenMode::kInput, Access::kRead, &rules)) return e;
    if (DosError e = files.Open("Zelmor.BLT", OpenMode::kAppend, Access::kWrite, &bulletin))
      return e;
    // Two full rounds of three operations and a final AtEnd make 7; with 3 opens before or after
    // and 6 single calls, the total is 16.
    for (;;) {
      bool at_end = false;
      if (DosError e = rules->AtEnd(&at_end)) return e;
      if (at_end) break;
      std::string line;
      if (DosError e = rules->ReadLine(&line)) return e;
      if (DosError e = bulletin->Write(line + "\r\n")) return e;
    }
    if (DosError e = files.Open("USERS", OpenMode::kBinary, Access::kReadWrite, &users)) return e;
    uint64_t length = 0;
    if (DosError e = users->Length(&length)) return e;
    if (DosError e = users->LockRange(400, 400)) return e;
    char byte = 0;
    size_t got = 0;
    if (DosError e = users->ReadAt(400, &byte, 1, &got)) return e;
    if (DosError e = users->WriteAt(400, "X", 1)) return e;
    if (DosError e = users->UnlockRange(400, 400)) return e;
    if (DosError e = files.Delete("Zelmor.BLT")) return e;
    return DosError::Ok();
  }

  // Owns the wrapped files, and as a fixture member outlives the wrappers and files local to a
  // test.
  FakePlatform fake_;
};

TEST_F(FaultFileSystemTest, CountsEveryOperationButClose) {
  FaultInjectingFileSystem files(fake_.host_files.get());
  ASSERT_EQ(Work(files).code, 0);
  // 3 opens, 3 x (AtEnd, ReadLine, Write) minus the last two, Length, Lock, ReadAt, WriteAt,
  // Unlock, Delete.
  EXPECT_EQ(files.operations(), 3 + 3 * 3 - 2 + 6);
  EXPECT_EQ(files.faults(), 0);
  EXPECT_EQ(files.log().front(), "Open C:\\RULES.TXT");
  EXPECT_EQ(files.log().back(), "Delete Zelmor.BLT");
  // False is the fake's own answer for a missing name, not a fault; the query is counted all the
  // same.
  EXPECT_FALSE(files.CanOpenForReading("NONE"));
  EXPECT_TRUE(files.ByteRangeLockingAvailable());
  std::string host;
  EXPECT_EQ(files.Resolve("users", &host).code, 0);
  EXPECT_EQ(files.operations(), 16 + 3);
}

TEST_F(FaultFileSystemTest, TheNthOperationFailsOnceOrFromThenOn) {
  FaultInjectingFileSystem files(fake_.host_files.get());
  files.FailAt(2, dos::kDiskFull);
  std::unique_ptr<File> file;
  ASSERT_EQ(files.Open("USERS", OpenMode::kBinary, Access::kReadWrite, &file).code, 0);
  // Operation 2, as the open was number 1.
  DosError e = file->WriteAt(0, "x", 1);
  EXPECT_EQ(e.code, dos::kDiskFull);
  EXPECT_EQ(e.call, "injected");
  EXPECT_EQ(file->WriteAt(0, "x", 1).code, 0);  // once only
  // This byte comes from the second write; the failed one never reached the fake.
  EXPECT_EQ(fake_.ReadFile("USERS")[0], 'x');

  // Three operations are done, so one more passes before the fault begins.
  files.FailAt(5, dos::kDeviceIoError, /*persistent=*/true);
  uint64_t length;
  EXPECT_EQ(file->Length(&length).code, 0);  // operation 4
  EXPECT_EQ(file->Length(&length).code, dos::kDeviceIoError);
  // Operation 6. The open clears file before it fails, so file is null from here on.
  EXPECT_EQ(files.Open("USERS", OpenMode::kBinary, Access::kRead, &file).code, dos::kDeviceIoError);
  EXPECT_FALSE(files.CanOpenForReading("USERS"));
  // One from the disk-full write, then operations 5, 6 and 7.
  EXPECT_EQ(files.faults(), 4);
  files.ClearFaults();
  EXPECT_TRUE(files.CanOpenForReading("USERS"));
}

TEST_F(FaultFileSystemTest, OpensOfAPathFailAChosenNumberOfTimes) {
  FaultInjectingFileSystem files(fake_.host_files.get());
  // The text occurs in both "C:\PCB\USERS" and "USERS", so both spellings draw on the same three
  // failures.
  files.FailPath("USERS", dos::kPermissionDenied, 3);
  std::unique_ptr<File> file;
  std::unique_ptr<SharingGuard> guard;
  // No match, so all three failures remain.
  EXPECT_EQ(files.Open("C:\\RULES.TXT", OpenMode::kBinary, Access::kRead, &file).code, 0);
  EXPECT_EQ(files.Open("C:\\PCB\\USERS", OpenMode::kBinary, Access::kRead, &file).code,
            dos::kPermissionDenied);
  // A guard uses up a failure just as an open does.
  EXPECT_EQ(files.AcquireSharingGuard("USERS", &guard).code, dos::kPermissionDenied);
  EXPECT_EQ(files.Open("USERS", OpenMode::kBinary, Access::kRead, &file).code,
            dos::kPermissionDenied);
  EXPECT_EQ(files.Open("USERS", OpenMode::kBinary, Access::kRead, &file).code, 0);
  // The three failed calls count as well as the two that went through.
  EXPECT_EQ(files.operations(), 5);
}

TEST_F(FaultFileSystemTest, FilesOutliveTheirFileSystem) {
  std::unique_ptr<File> file;
  {
    FaultInjectingFileSystem files(fake_.host_files.get());
    ASSERT_EQ(files.Open("USERS", OpenMode::kBinary, Access::kRead, &file).code, 0);
  }
  uint64_t length = 0;
  // Length still counts into the shared State, which the file keeps alive after the wrapper's
  // scope has ended.
  EXPECT_EQ(file->Length(&length).code, 0);
  EXPECT_EQ(length, 800u);
}

// Every operation in turn fails; the work ends in that error or in success, never in another
// number, a crash or a hang, until no fault fires any more.
TEST_F(FaultFileSystemTest, FailingEachOperationInTurnGivesThatErrorOrSuccess) {
  for (int code : {dos::kDeviceIoError, dos::kPermissionDenied, dos::kOutOfMemory}) {
    // Declared outside the loop so that its final value can be checked afterwards.
    int n = 1;
    for (;; ++n) {
      // An earlier round may have written its X, so each round starts from the same contents.
      fake_.WriteFile("USERS", std::string(800, ' '));
      // A new wrapper starts counting at 0, so n names the same step of Work in each round.
      FaultInjectingFileSystem files(fake_.host_files.get());
      files.FailAt(n, code);
      DosError e = Work(files);
      // No fault means n lies beyond the last operation, so the work must have succeeded and the
      // sweep is complete.
      if (files.faults() == 0) {
        EXPECT_EQ(e.code, 0);
        break;
      }
      EXPECT_TRUE(e.code == 0 || e.code == code) << "operation " << n << ": " << e.code;
      // Ends the test if faults keep firing, where the loop would otherwise have no bound.
      ASSERT_LT(n, 100);
    }
    EXPECT_EQ(n, 17);  // the 16 operations of the work, then one run without a fault
  }
}

}  // namespace
}  // namespace zelmor::testing

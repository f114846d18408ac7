// The Windows host's own behaviour: DOS sharing modes as Windows share flags, LockFileEx record
// locks between two handles, the sharing guard, the error table, Windows drive roots in the
// drive map, and Txt2Msg found with PATHEXT and started with exactly its arguments.
#include "host/win32/files_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fake_platform.h"
#include "host/win32/dos_error_win32.h"
#include "host/win32/host_win32.h"
#include "host/win32/win32_text.h"
#include "other_node.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle of "another node": opened straight through Windows with the share flags given.
class OtherHandle {
 public:
  OtherHandle(const std::string& path, DWORD access, DWORD share)
      : handle_(CreateFileW(Utf8ToWide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OtherHandle() {
    if (ok()) CloseHandle(handle_);
  }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

class Win32Files : public ::testing::Test {
 protected:
  Win32Files() { fake.WriteFile("PCB/USERS", std::string(1200, 'u')); }
  DosError OpenUsers(Access access, std::unique_ptr<File>* file) {
    return fake.files->Open("C:\\PCB\\USERS", OpenMode::kBinary, access, file);
  }
  FakePlatform fake;
};

TEST_F(Win32Files, AnotherNodesSharingModeRefusesTheAccessItDenies) {
  struct Case {
    const char* mode;
    DWORD share;  // what the other node lets others do
    int read, write, read_write;
  } cases[] = {
      {"deny none", FILE_SHARE_READ | FILE_SHARE_WRITE, 0, 0, 0},
      {"deny write", FILE_SHARE_READ, 0, 70, 70},
      {"deny read", FILE_SHARE_WRITE, 70, 0, 70},
      {"deny all", 0, 70, 70, 70},
  };
  for (const Case& c : cases) {
    OtherHandle other(fake.Host("PCB/USERS"), GENERIC_READ, c.share);
    ASSERT_TRUE(other.ok()) << c.mode;
    std::unique_ptr<File> file;
    EXPECT_EQ(OpenUsers(Access::kRead, &file).code, c.read) << c.mode;
    EXPECT_EQ(OpenUsers(Access::kWrite, &file).code, c.write) << c.mode;
    EXPECT_EQ(OpenUsers(Access::kReadWrite, &file).code, c.read_write) << c.mode;
    // The existence probe treats a file it cannot read as absent.
    EXPECT_EQ(fake.files->CanOpenForReading("C:\\PCB\\USERS"), c.read == 0) << c.mode;
  }
}

TEST_F(Win32Files, OurOpensDenyNothingToOtherNodes) {
  std::unique_ptr<File> file;
  ASSERT_FALSE(OpenUsers(Access::kReadWrite, &file));
  OtherHandle other(fake.Host("PCB/USERS"), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_TRUE(other.ok());
}

TEST_F(Win32Files, ARecordLockHeldThroughAnotherHandleIs70UntilReleased) {
  std::unique_ptr<File> ours, theirs;
  ASSERT_FALSE(OpenUsers(Access::kReadWrite, &ours));
  ASSERT_FALSE(OpenUsers(Access::kReadWrite, &theirs));
  ASSERT_FALSE(theirs->LockRange(400, 400));
  EXPECT_EQ(ours->LockRange(400, 400).code, dos::kPermissionDenied);
  EXPECT_EQ(ours->LockRange(799, 2).code, dos::kPermissionDenied);
  // The records beside it are free.
  EXPECT_FALSE(ours->LockRange(0, 400));
  EXPECT_FALSE(ours->UnlockRange(0, 400));
  EXPECT_FALSE(ours->LockRange(800, 400));
  EXPECT_FALSE(ours->UnlockRange(800, 400));
  ASSERT_FALSE(theirs->UnlockRange(400, 400));
  EXPECT_FALSE(ours->LockRange(400, 400));
  EXPECT_FALSE(ours->UnlockRange(400, 400));
  // A range that holds no lock is unlocked already; a range of nothing is no range.
  DosError again = ours->UnlockRange(400, 400);
  EXPECT_FALSE(again) << again.host_errno;
  EXPECT_EQ(ours->LockRange(0, 0).code, dos::kIllegalFunctionCall);
}

TEST_F(Win32Files, TheGuardDeniesOtherOpensAndIsDeletedWhileHeld) {
  std::unique_ptr<SharingGuard> guard, second;
  ASSERT_FALSE(fake.files->AcquireSharingGuard("C:\\Tmp.lck", &guard));
  ASSERT_TRUE(fake.Exists("Tmp.lck"));
  // This process's second guard shares the first; another node's open is refused.
  ASSERT_FALSE(fake.files->AcquireSharingGuard("C:\\TMP.LCK", &second));
  EXPECT_FALSE(OtherHandle(fake.Host("Tmp.lck"), GENERIC_READ, kShareAll).ok());
  second.reset();
  EXPECT_FALSE(OtherHandle(fake.Host("Tmp.lck"), GENERIC_READ, kShareAll).ok());
  EXPECT_FALSE(fake.files->Delete("C:\\Tmp.lck"));
  guard.reset();
  EXPECT_FALSE(fake.Exists("Tmp.lck"));
}

TEST_F(Win32Files, ReadOnlyAndHeldFilesAreNotDeleted) {
  fake.WriteFile("KEEP.TXT", "x");
  ASSERT_TRUE(
      SetFileAttributesW(Utf8ToWide(fake.Host("KEEP.TXT")).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(fake.files->Delete("C:\\KEEP.TXT").code, dos::kPathFileAccessError);
  {
    OtherHandle other(fake.Host("PCB/USERS"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(fake.files->Delete("C:\\PCB\\USERS").code, dos::kPermissionDenied);
  }
  SetFileAttributesW(Utf8ToWide(fake.Host("KEEP.TXT")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The still-named check: a file deleted under the open handle, or replaced by a rename over it,
// is 53 at once (the handle says so); one renamed away, or a folder on its path renamed, is 53
// as soon as the watch of the path's folders has seen it (a change notification arrives on its
// own thread, so the test gives it a few seconds); an untouched file stays named.
TEST(Win32StillNamed, AUsersFileNoLongerNamedByItsPathIs53) {
  struct Case {
    const char* what;
    const char* from;  // renamed (relative to drive C), or deleted when to is null
    const char* to;
    bool at_once;
    bool may_be_refused;
  } cases[] = {
      {"deleted", "PCB/MAIN/USERS", nullptr, true, false},
      {"replaced by a rename over it", "PCB/MAIN/USERS.NEW", "PCB/MAIN/USERS", true, true},
      {"renamed away", "PCB/MAIN/USERS", "PCB/MAIN/USERS.OLD", false, false},
      {"its folder renamed", "PCB/MAIN", "PCB/MAIN.OLD", false, true},
      {"a folder above renamed", "PCB", "PCB.OLD", false, true},
      {"another file in its folder renamed", "PCB/MAIN/OTHER", "PCB/MAIN/OTHER.OLD", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Wine keeps the name of a file deleted while it is open until its last handle closes, and
    // does not report the deletion as pending: Windows does both.
    if (c.to == nullptr && UnderWine()) continue;
    FakePlatform fake;
    fake.WriteFile("PCB/MAIN/USERS", std::string(800, 'u'));
    fake.WriteFile("PCB/MAIN/USERS.NEW", std::string(800, 'n'));
    fake.WriteFile("PCB/MAIN/OTHER", "o");
    std::unique_ptr<File> file;
    ASSERT_FALSE(
        fake.files->Open("C:\\PCB\\MAIN\\USERS", OpenMode::kBinary, Access::kReadWrite, &file));
    uint64_t length = 0;
    ASSERT_FALSE(file->CheckStillNamedLength(&length));
    EXPECT_EQ(length, 800u);
    const std::wstring from = Utf8ToWide(fake.Host(c.from));
    if (c.to == nullptr) {
      ASSERT_TRUE(DeleteFileW(from.c_str()));
    } else if (!MoveFileExW(from.c_str(), Utf8ToWide(fake.Host(c.to)).c_str(),
                            MOVEFILE_REPLACE_EXISTING)) {
      // Windows refuses to rename a file over one that is open, and may refuse to rename a
      // folder that holds an open file: nothing to check then.
      EXPECT_TRUE(c.may_be_refused) << GetLastError();
      continue;
    }
    const bool still_named = std::string_view(c.what).find("another file") == 0;
    DosError e = file->CheckStillNamed();
    for (int waited = 0; !c.at_once && !still_named && !e && waited < 500; ++waited) {
      Sleep(10);
      e = file->CheckStillNamed();
    }
    EXPECT_EQ(e.code, still_named ? 0 : dos::kFileNotFound) << e.call;
  }
}

TEST(Win32Errors, WindowsCodesBecomeTheDosNumbers) {
  struct Case {
    DWORD windows;
    int dos;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 53},   {ERROR_PATH_NOT_FOUND, 76},
      {ERROR_ACCESS_DENIED, 75},    {ERROR_SHARING_VIOLATION, 70},
      {ERROR_LOCK_VIOLATION, 70},   {ERROR_BUSY, 70},
      {ERROR_DISK_FULL, 61},        {ERROR_HANDLE_DISK_FULL, 61},
      {ERROR_INVALID_NAME, 64},     {ERROR_TOO_MANY_OPEN_FILES, 67},
      {ERROR_BAD_NETPATH, 68},      {ERROR_NOT_READY, 71},
      {ERROR_NETNAME_DELETED, 71},  {ERROR_CRC, 72},
      {ERROR_NOT_ENOUGH_MEMORY, 7}, {ERROR_WRITE_PROTECT, 75},
      {ERROR_HANDLE_EOF, 62},       {0xFFFF, 57},
  };
  for (const Case& c : cases) EXPECT_EQ(DosErrorFromWindowsError(c.windows), c.dos) << c.windows;
  DosError e = WindowsError(ERROR_SHARING_VIOLATION, "CreateFileW", "C:\\X");
  EXPECT_EQ(e.code, 70);
  EXPECT_EQ(e.host_errno, static_cast<int>(ERROR_SHARING_VIOLATION));
}

TEST(Win32Paths, TheDriveMapTakesWindowsFoldersAndShares) {
  std::string problems;
  std::vector<DriveMapping> map =
      ParseDriveMap("C=d:/bbs//c\\;N=\\\\server\\nodes\\;X=relative\\dir;Y=/unix", &problems);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].host_root, "D:\\bbs\\c");
  EXPECT_EQ(map[1].letter, 'N');
  EXPECT_EQ(map[1].host_root, "\\\\server\\nodes");
  EXPECT_NE(problems.find("\"X=relative\\dir\" ignored"), std::string::npos) << problems;
  EXPECT_NE(problems.find("\"Y=/unix\" ignored"), std::string::npos) << problems;
}

TEST(Win32Paths, NamesResolveBeneathTheDriveAndBadNamesAre64) {
  FakePlatform fake;
  fake.WriteFile("PCB/MAIN/USERS", "u");
  const std::string c = NormalizeHostDirectory(fake.DriveC());
  std::string host;
  ASSERT_FALSE(fake.files->Resolve("c:\\pcb\\main\\users", &host));
  EXPECT_EQ(host, c + "\\pcb\\main\\users");
  ASSERT_FALSE(fake.files->Resolve("\\..\\..\\PCB/MAIN//USERS", &host));
  EXPECT_EQ(host, c + "\\PCB\\MAIN\\USERS");
  ASSERT_FALSE(fake.files->Resolve("PCB\\.\\MAIN\\..\\GEN.BLT", &host));
  EXPECT_EQ(host, c + "\\PCB\\GEN.BLT");
  for (const char* bad : {"C:\\PCB\\USERS:stream", "C:\\PCB\\US*", "C:\\PCB\\A?B", "C:\\A|B"}) {
    EXPECT_EQ(fake.files->Resolve(bad, &host).code, dos::kBadFileName) << bad;
  }
  EXPECT_EQ(fake.files->Resolve("C:\\NOPE\\USERS", &host).code, dos::kPathNotFound);
  EXPECT_EQ(fake.files->Resolve("Q:\\USERS", &host).code, dos::kDeviceUnavailable);
  // With no map at all a drive letter is the Windows drive of that letter.
  Win32FileSystem unmapped({}, fake.DriveC());
  ASSERT_FALSE(unmapped.Resolve("c:\\windows", &host));
  EXPECT_EQ(host, "C:\\windows");
}

TEST(Win32EnvironmentTest, NamesWithoutCaseAndTheHostsTextAsCp437) {
  Win32Environment environment({"Path=C:\\BBS;C:\\QV", "QUORVAN=C:\\R\xC3\x89GLES"},
                               {"@R\xC3\x89GLES.TXT", "20:10:50"});
  EXPECT_EQ(environment.Get("PATH"), std::optional<std::string>("C:\\BBS;C:\\QV"));
  EXPECT_EQ(environment.Get("quorvan"), std::optional<std::string>("C:\\R\x90GLES"));
  EXPECT_EQ(environment.Get("PATHEXT"), std::nullopt);
  EXPECT_EQ(environment.CommandTail(), "@R\x90GLES.TXT 20:10:50");
  // Windows' PATH is shown as it stands: its drive colons are no separators.
  EXPECT_EQ(environment.Entries().front(), "Path=C:\\BBS;C:\\QV");
}

// The arguments are the ones main hands on, as on every host: a main that took an option out
// (zelmor-preview's --csv) is not overruled by the process's command line.
TEST(Win32EnvironmentTest, TheArgumentsAreTheOnesMainHandsOn) {
  std::vector<char*> given = {__argv[0]};
  std::string expected;
  for (int i = 2; i < __argc; ++i) {  // the first argument after the name is taken out
    given.push_back(__argv[i]);
    expected += std::string(expected.empty() ? "" : " ") + __argv[i];
  }
  char made[] = "20:10:50";  // one main made itself
  given.push_back(made);
  expected += std::string(expected.empty() ? "" : " ") + made;
  given.push_back(nullptr);
  Win32Environment environment =
      Win32Environment::FromProcess(static_cast<int>(given.size()) - 1, given.data());
  EXPECT_EQ(environment.CommandTail(), expected);
}

// The stand-in Txt2Msg logs the arguments it received; the runner finds it as "Txt2Msg" with
// PATHEXT and never takes a batch file of that name.
TEST(Win32Programs, Txt2MsgReceivesExactlyTheArgumentVector) {
  FakePlatform fake;
  const std::string folder = fake.DriveC();
  fs::copy_file(ZELMOR_TXT2MSG_STANDIN, fs::path(folder) / "Txt2Msg.exe");
  fake.WriteFile("TXT2MSG.BAT", "@echo a batch file ran > BATCH.RAN\r\n");
  Win32ProgramRunner runner(folder, "", ".BAT;.EXE", nullptr);
  EXPECT_EQ(runner.Find("txt2msg"), folder + "\\txt2msg.EXE");
  const std::vector<std::string> argv = {"Txt2Msg",
                                         "-nilr",
                                         "0",
                                         "-fSYSOP",
                                         "-sSecurity Level",
                                         "-tO\"BRIEN \\\" JR",
                                         "-t100% ^ & | < >",
                                         "C:\\NOTICE.TXT\\"};
  SpawnResult result = runner.Run(argv);
  ASSERT_EQ(result.kind, SpawnResult::Kind::kExited);
  EXPECT_EQ(result.exit_code, 0);
  std::string log = fake.ReadFile("NOTICES.LOG");
  for (size_t i = 1; i < argv.size(); ++i) {
    std::string line = "argv[" + std::to_string(i) + "]: <" + argv[i] + ">";
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_NE(log.find("argc: 8"), std::string::npos) << log;
  EXPECT_FALSE(fake.Exists("BATCH.RAN"));
  EXPECT_EQ(runner.Run({"NOSUCH"}).kind, SpawnResult::Kind::kNotFound);
  fs::remove(fs::path(folder) / "Txt2Msg.exe");
  // Only the batch file is left: it is not a program here.
  EXPECT_EQ(runner.Run({"Txt2Msg"}).kind, SpawnResult::Kind::kNotFound);
}

}  // namespace
}  // namespace zelmor::testing

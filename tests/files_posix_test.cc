#include "host/posix/files_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "fake_platform.h"
#include "lock_holder.h"
#include "random_names.h"
#include "text/ascii.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

void WriteHostFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------------------------------------
// The drive map

TEST(ParseDriveMapTest, ReadsEntriesAndNamesEachMalformedOne) {
  std::string problems;
  std::vector<DriveMapping> drives = ParseDriveMap(
      "C=/srv/bbs/c;d=/mnt/nodes/;;NoEquals;CC=/x;1=/y;E=relative/dir;F=;G = /spaced ", &problems);
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].host_root, "/srv/bbs/c");
  EXPECT_EQ(drives[1].letter, 'D');
  EXPECT_EQ(drives[1].host_root, "/mnt/nodes");
  EXPECT_EQ(drives[2].letter, 'G');
  EXPECT_EQ(drives[2].host_root, "/spaced");
  EXPECT_EQ(problems,
            "QUORVAN_DRIVES: entry \"NoEquals\" ignored: no '=' between the drive letter and the "
            "directory\n"
            "QUORVAN_DRIVES: entry \"CC=/x\" ignored: the drive is not a letter A to Z\n"
            "QUORVAN_DRIVES: entry \"1=/y\" ignored: the drive is not a letter A to Z\n"
            "QUORVAN_DRIVES: entry \"E=relative/dir\" ignored: the directory is not an absolute "
            "host path\n"
            "QUORVAN_DRIVES: entry \"F=\" ignored: the directory is not an absolute host path\n");
}

TEST(ParseDriveMapTest, ALetterGivenTwiceKeepsTheFirstAndSaysSo) {
  std::string problems;
  std::vector<DriveMapping> drives = ParseDriveMap("C=/a;c=/b", &problems);
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].host_root, "/a");
  EXPECT_NE(problems.find("\"c=/b\""), std::string::npos);
}

TEST(ParseDriveMapTest, EmptyValueAndNullProblemsAreFine) {
  EXPECT_TRUE(ParseDriveMap("", nullptr).empty());
  EXPECT_TRUE(ParseDriveMap(";;", nullptr).empty());
  EXPECT_EQ(ParseDriveMap("x;C=/c", nullptr).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Path resolution

// <tmp>/c is drive C (current directory <tmp>/c/PCB), <tmp>/d drive D.
class PathsTest : public ::testing::Test {
 protected:
  PathsTest() {
    WriteHostFile(C() + "/PCB/Main/USERS", "u");
    WriteHostFile(C() + "/PCB/PCBoard.dat", "p");
    WriteHostFile(C() + "/PCB/Data", "mixed");
    WriteHostFile(C() + "/PCB/DATA", "upper");
    WriteHostFile(C() + "/PCB/Gr\xC3\xBC\xC3\x9F.txt", "cp437");
    WriteHostFile(D() + "/Nodes/x", "x");
  }
  std::string C() const { return dir_.path() + "/c"; }
  std::string D() const { return dir_.path() + "/d"; }
  PosixFileSystem Files() const { return PosixFileSystem({{'C', C()}, {'D', D()}}, C() + "/PCB"); }

  TempDir dir_;
};

TEST_F(PathsTest, ResolvesTheDosFormsOntoTheHost) {
  PosixFileSystem files = Files();
  EXPECT_EQ(files.current_drive(), 'C');
  struct Case {
    std::string dos;
    std::string host;  // below <tmp>
  };
  const Case cases[] = {
      {"C:\\PCB\\Main\\USERS", "/c/PCB/Main/USERS"},
      {"c:\\pcb\\main\\users", "/c/PCB/Main/USERS"},
      {"C:/PCB/MAIN/Users", "/c/PCB/Main/USERS"},
      {"C:\\PCB/main\\\\users", "/c/PCB/Main/USERS"},
      {"main\\users", "/c/PCB/Main/USERS"},    // relative to the current directory
      {"C:main\\users", "/c/PCB/Main/USERS"},  // drive-relative on the current drive
      {"D:nodes\\X", "/d/Nodes/x"},            // drive-relative elsewhere: its root
      {"D:\\NODES\\X", "/d/Nodes/x"},
      {"\\PCB\\PCBOARD.DAT", "/c/PCB/PCBoard.dat"},  // root of the current drive
      {".\\MAIN\\.\\users", "/c/PCB/Main/USERS"},
      {"main\\..\\pcboard.dat", "/c/PCB/PCBoard.dat"},
      {"..\\..\\..\\..\\pcb", "/c/PCB"},  // never above the drive's root
      {"C:\\..\\PCB", "/c/PCB"},
      {"C:\\", "/c"},
      {"DATA", "/c/PCB/DATA"},  // the exact spelling wins
      {"Data", "/c/PCB/Data"},
      {"data", "/c/PCB/DATA"},  // else the first in byte order
      {"dAtA", "/c/PCB/DATA"},
      {"GR\x81\xE1.TXT", "/c/PCB/Gr\xC3\xBC\xC3\x9F.txt"},  // CP437 bytes, host UTF-8
      {"C:\\PCB\\Zelmor.BLT", "/c/PCB/Zelmor.BLT"},         // a new name keeps its spelling
      {"Tmp.dat", "/c/PCB/Tmp.dat"},
  };
  for (const Case& c : cases) {
    std::string host;
    DosError e = files.Resolve(c.dos, &host);
    EXPECT_EQ(e.code, 0) << c.dos;
    EXPECT_EQ(host, dir_.path() + c.host) << c.dos;
  }
}

// A path that begins with "/" is a host path only inside a host folder the environment named
// (QUORVAN's, the package's PATH folder); anywhere else "/" is the current drive's root, as "\"
// is, so a name from a board file cannot reach a host folder of its choosing.
TEST_F(PathsTest, ALeadingSlashIsTheDriveRootUnlessTheEnvironmentNamedTheHostFolder) {
  WriteHostFile(dir_.path() + "/q/Quorvan.opt", "o");
  WriteHostFile(dir_.path() + "/elsewhere/VICTIM", "v");
  WriteHostFile(C() + "/srv/elsewhere/VICTIM", "on drive C");
  PosixFileSystem plain = Files();
  PosixFileSystem named({{'C', C()}, {'D', D()}}, C() + "/PCB", {dir_.path() + "/q/"});
  struct Case {
    PosixFileSystem* files;
    std::string dos;
    std::string host;  // below <tmp>
  };
  const std::string tmp = dir_.path().substr(1);  // without its leading "/"
  const Case cases[] = {
      {&plain, "/PCB/MAIN/USERS", "/c/PCB/Main/USERS"},  // as \PCB\MAIN\USERS
      {&plain, "/" + tmp + "/elsewhere/VICTIM", "/c/" + tmp + "/elsewhere/VICTIM"},
      {&plain, "/" + tmp + "/q/Quorvan.opt", "/c/" + tmp + "/q/Quorvan.opt"},
      {&named, "/" + tmp + "/Q/QUORVAN.OPT", "/q/Quorvan.opt"},  // without regard to case
      {&named, "/" + tmp + "/q\\Tmp.dat", "/q/Tmp.dat"},
      {&named, "/" + tmp + "/q/../elsewhere/VICTIM", "/c/" + tmp + "/elsewhere/VICTIM"},
      {&named, "/" + tmp + "/qq/x", "/c/" + tmp + "/qq/x"},  // a name is no folder's prefix
      {&named, "\\" + tmp + "\\q\\Quorvan.opt", "/c/" + tmp + "/q/Quorvan.opt"},
      {&named, "/PCB/PCBOARD.DAT", "/c/PCB/PCBoard.dat"},
  };
  for (const Case& c : cases) {
    std::string host;
    DosError e = c.files->Resolve(c.dos, &host);
    if (c.host.rfind("/c/" + tmp, 0) == 0) {
      // Those folders are not on drive C: the path stops where drive C has no folder.
      EXPECT_EQ(e.code, dos::kPathNotFound) << c.dos;
      EXPECT_EQ(host.rfind(C() + "/", 0), 0u) << c.dos << " -> " << host;
    } else {
      EXPECT_EQ(e.code, 0) << c.dos;
      EXPECT_EQ(host, dir_.path() + c.host) << c.dos;
    }
  }
  // So a users file named /<tmp>/elsewhere/VICTIM in PCBoard.dat is not the file outside.
  std::unique_ptr<File> file;
  EXPECT_EQ(
      plain.Open("/" + tmp + "/elsewhere/VICTIM", OpenMode::kBinary, Access::kReadWrite, &file)
          .code,
      dos::kPathNotFound);
  EXPECT_EQ(
      plain.Open("/" + tmp + "/elsewhere/Zelmor.BLT", OpenMode::kAppend, Access::kWrite, &file)
          .code,
      dos::kPathNotFound);
  EXPECT_FALSE(fs::exists(dir_.path() + "/elsewhere/Zelmor.BLT"));
  PosixFileSystem on_c({{'C', C()}}, C());
  std::string host;
  ASSERT_EQ(on_c.Resolve("/SRV/ELSEWHERE/VICTIM", &host).code, 0);
  EXPECT_EQ(host, C() + "/srv/elsewhere/VICTIM");
}

// Links in the drive folders: those that stay inside the folders the environment named work,
// those that lead outside are refused as an inaccessible file is, with a line naming the link;
// a creating open never creates a link's target. Both ways of opening beneath a folder are
// tried: the kernel's openat2, and the component walk that stands in for it.
class LinksTest : public ::testing::TestWithParam<bool> {
 protected:
  LinksTest() {
    WriteHostFile(C() + "/SHARED/USERS", "shared users");
    WriteHostFile(D() + "/Nodes/x", "on drive D");
    WriteHostFile(Out() + "/VICTIM", "outside");
    fs::create_directories(C() + "/PCB/MAIN");
    Link("../../SHARED/USERS", "PCB/MAIN/USERS");
    Link(C() + "/SHARED/USERS", "PCB/ABS");
    Link(D() + "/Nodes/x", "PCB/TOD");
    Link("../SHARED", "PCB/INDIR");
    Link(Out() + "/VICTIM", "PCB/OUT");
    Link("../../out/VICTIM", "PCB/UP");
    Link(Out(), "PCB/OUTDIR");
    Link("/etc/passwd", "PCB/ETC");
    Link(Out() + "/created", "PCB/Tmp.dat");
    Link("NEWFILE", "PCB/Tmp.lck");
    Link("LOOP", "PCB/LOOP");
    files_ = std::make_unique<PosixFileSystem>(std::vector<DriveMapping>{{'C', C()}, {'D', D()}},
                                               C() + "/PCB");
    files_->UseComponentWalkOnly(GetParam());
    files_->SetDiagnostic([this](const std::string& line) { lines_.push_back(line); });
  }
  std::string C() const { return dir_.path() + "/c"; }
  std::string D() const { return dir_.path() + "/d"; }
  std::string Out() const { return dir_.path() + "/out"; }
  void Link(const std::string& target, const std::string& at) const {
    ASSERT_EQ(symlink(target.c_str(), (C() + "/" + at).c_str()), 0) << at;
  }
  std::string Read(const std::string& dos) {
    std::unique_ptr<File> file;
    DosError e = files_->Open(dos, OpenMode::kBinary, Access::kRead, &file);
    if (e) return "error " + std::to_string(e.code);
    char buffer[64];
    size_t got = 0;
    file->ReadAt(0, buffer, sizeof buffer, &got);
    return std::string(buffer, got);
  }

  TempDir dir_;
  std::unique_ptr<PosixFileSystem> files_;
  std::vector<std::string> lines_;
};

TEST_P(LinksTest, LinksInsideTheDriveFoldersWork) {
  EXPECT_EQ(Read("C:\\PCB\\MAIN\\USERS"), "shared users");   // relative
  EXPECT_EQ(Read("C:\\PCB\\ABS"), "shared users");           // absolute, inside
  EXPECT_EQ(Read("TOD"), "on drive D");                      // into another drive
  EXPECT_EQ(Read("C:\\PCB\\INDIR\\USERS"), "shared users");  // a folder link
  std::unique_ptr<File> file;
  ASSERT_EQ(files_->Open("INDIR\\Zelmor.BLT", OpenMode::kAppend, Access::kWrite, &file).code, 0);
  EXPECT_TRUE(fs::exists(C() + "/SHARED/Zelmor.BLT"));
  // A drive whose own folder is reached through a link.
  ASSERT_EQ(symlink(C().c_str(), (dir_.path() + "/clink").c_str()), 0);
  PosixFileSystem linked({{'C', dir_.path() + "/clink"}}, dir_.path() + "/clink/PCB");
  linked.UseComponentWalkOnly(GetParam());
  ASSERT_EQ(linked.Open("C:\\PCB\\ABS", OpenMode::kBinary, Access::kRead, &file).code, 0);
  EXPECT_TRUE(lines_.empty());
}

// A drive's folder renamed away and replaced by a link while the file system is in use, as the
// account that owns the folder above it can do: the drive stays the folder it was.
TEST_P(LinksTest, ADriveFolderReplacedByALinkMeanwhileLeadsNowhereElse) {
  WriteHostFile(C() + "/PCB/PCBoard.dat", "the board's");
  WriteHostFile(Out() + "/PCB/PCBoard.dat", "elsewhere");
  EXPECT_EQ(Read("C:\\PCB\\PCBoard.dat"), "the board's");
  fs::rename(C(), dir_.path() + "/c-away");
  ASSERT_EQ(symlink(Out().c_str(), C().c_str()), 0);
  EXPECT_EQ(Read("C:\\PCB\\PCBoard.dat"), "the board's");
  EXPECT_EQ(Read("\\PCB\\PCBoard.dat"), "the board's");  // the current drive's root
  std::unique_ptr<File> file;
  ASSERT_EQ(files_->Open("C:\\PCB\\Zelmor.BLT", OpenMode::kAppend, Access::kWrite, &file).code, 0);
  EXPECT_TRUE(fs::exists(dir_.path() + "/c-away/PCB/Zelmor.BLT"));
  EXPECT_FALSE(fs::exists(Out() + "/PCB/Zelmor.BLT"));
  // Removed altogether, the folder is looked for by its path again, on the same condition as at
  // the start: a link that other accounts may change is not followed.
  file.reset();
  fs::remove_all(dir_.path() + "/c-away");
  chmod(dir_.path().c_str(), 0777);
  EXPECT_EQ(Read("C:\\PCB\\PCBoard.dat"), "error " + std::to_string(dos::kPathFileAccessError));
  chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(Read("C:\\PCB\\PCBoard.dat"), "elsewhere");  // this account's own link
}

TEST_P(LinksTest, LinksLeadingOutsideAreRefusedAndNamed) {
  for (const char* dos : {"C:\\PCB\\OUT", "UP", "OUTDIR\\VICTIM", "ETC"}) {
    SCOPED_TRACE(dos);
    lines_.clear();
    for (Access access : {Access::kRead, Access::kReadWrite}) {
      std::unique_ptr<File> file;
      DosError e = files_->Open(dos, OpenMode::kBinary, access, &file);
      EXPECT_EQ(e.code, dos::kPathFileAccessError);
      EXPECT_EQ(file, nullptr);
    }
    std::unique_ptr<File> file;
    EXPECT_EQ(files_->Open(dos, OpenMode::kAppend, Access::kWrite, &file).code,
              dos::kPathFileAccessError);
    EXPECT_FALSE(files_->CanOpenForReading(dos));
    ASSERT_FALSE(lines_.empty());
    EXPECT_NE(lines_[0].find(C() + "/PCB/"), std::string::npos) << lines_[0];
    EXPECT_NE(lines_[0].find("leads outside the drive folders"), std::string::npos) << lines_[0];
  }
  EXPECT_EQ(ReadHostFile(Out() + "/VICTIM"), "outside");
  EXPECT_FALSE(fs::exists(Out() + "/Zelmor.BLT"));
}

TEST_P(LinksTest, ACreatingOpenNeverCreatesALinksTarget) {
  struct Case {
    const char* dos;
    const char* said;
  };
  for (const Case& c : {Case{"Tmp.dat", "leads outside the drive folders"},
                        Case{"C:\\PCB\\TMP.LCK", "is a link to"}}) {
    const char* dos = c.dos;
    SCOPED_TRACE(dos);
    lines_.clear();
    std::unique_ptr<File> file;
    EXPECT_EQ(files_->Open(dos, OpenMode::kAppend, Access::kReadWrite, &file).code,
              dos::kPathFileAccessError);
    std::unique_ptr<SharingGuard> guard;
    EXPECT_EQ(files_->AcquireSharingGuard(dos, &guard).code, dos::kPathFileAccessError);
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_NE(lines_[0].find(c.said), std::string::npos) << lines_[0];
  }
  EXPECT_FALSE(fs::exists(Out() + "/created"));
  EXPECT_FALSE(fs::exists(C() + "/PCB/NEWFILE"));
  // Deleting a link removes the link, never what it leads to.
  EXPECT_EQ(files_->Delete("OUT").code, 0);
  EXPECT_FALSE(fs::is_symlink(C() + "/PCB/OUT"));
  EXPECT_EQ(ReadHostFile(Out() + "/VICTIM"), "outside");
  EXPECT_EQ(files_->Delete("Tmp.dat").code, 0);
  std::unique_ptr<File> file;
  ASSERT_EQ(files_->Open("Tmp.dat", OpenMode::kAppend, Access::kReadWrite, &file).code, 0);
  EXPECT_TRUE(fs::is_regular_file(C() + "/PCB/Tmp.dat"));
}

TEST_P(LinksTest, ALinkLoopIsAnErrorNotAHang) {
  std::unique_ptr<File> file;
  EXPECT_NE(files_->Open("LOOP", OpenMode::kBinary, Access::kRead, &file).code, 0);
  EXPECT_NE(files_->Open("LOOP", OpenMode::kAppend, Access::kWrite, &file).code, 0);
}

INSTANTIATE_TEST_SUITE_P(OpenAt2AndTheWalk, LinksTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ComponentWalk" : "OpenAt2";
                         });

// A link on the way to a drive's folder is followed only where no other account may change it:
// whoever may change the folder that holds the link may point the drive at any host folder.
TEST(DriveRootsTest, ALinkThatAnotherAccountMayChangeLeavesTheDriveOut) {
  TempDir dir;
  const std::string t = dir.path();
  fs::create_directories(t + "/real/c");
  fs::create_directories(t + "/mine");
  fs::create_directories(t + "/open/up");
  fs::create_directories(t + "/sticky");
  chmod((t + "/open").c_str(), 0777);
  chmod((t + "/sticky").c_str(), 01777);
  ASSERT_EQ(symlink((t + "/real/c").c_str(), (t + "/mine/c").c_str()), 0);
  ASSERT_EQ(symlink((t + "/real/c").c_str(), (t + "/open/c").c_str()), 0);
  ASSERT_EQ(symlink((t + "/real").c_str(), (t + "/open/board").c_str()), 0);
  ASSERT_EQ(symlink("../open/c", (t + "/mine/via").c_str()), 0);
  ASSERT_EQ(symlink((t + "/real/c").c_str(), (t + "/sticky/c").c_str()), 0);
  const struct {
    std::string root;
    std::string problem;  // empty: usable
  } cases[] = {
      {t + "/real/c", ""},
      {t + "/open/up", ""},    // no link: its folder is held once the file system is made
      {t + "/mine/c", ""},     // a link in a folder of this account's
      {t + "/sticky/c", ""},   // this account's link in a sticky folder
      {t + "/nowhere/c", ""},  // missing: the opens say so
      {t + "/open/c",
       "the link " + t + "/open/c lies in " + t + "/open, which other accounts may change"},
      {t + "/open/board/c",
       "the link " + t + "/open/board lies in " + t + "/open, which other accounts may change"},
      {t + "/mine/via",
       "the link " + t + "/open/c lies in " + t + "/open, which other accounts may change"},
  };
  for (const auto& c : cases) EXPECT_EQ(DriveRootProblem(c.root), c.problem) << c.root;

  std::string problems;
  const std::vector<DriveMapping> usable =
      UsableDrives({{'C', t + "/mine/c"}, {'D', t + "/open/c"}}, &problems);
  ASSERT_EQ(usable.size(), 1u);
  EXPECT_EQ(usable[0].letter, 'C');
  EXPECT_EQ(problems,
            "QUORVAN_DRIVES: entry \"D=" + t + "/open/c\" ignored: the link " + t +
                "/open/c lies in " + t +
                "/open, which other accounts may change, so the drive could lead anywhere\n");

  // A folder of another account's, as the board's account owns the folder above its drive.
  if (geteuid() == 0) {
    fs::create_directories(t + "/bbs");
    ASSERT_EQ(symlink((t + "/real/c").c_str(), (t + "/bbs/c").c_str()), 0);
    ASSERT_EQ(chown((t + "/bbs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(DriveRootProblem(t + "/bbs/c"),
              "the link " + t + "/bbs/c lies in " + t +
                  "/bbs, which belongs to another account (uid 65534)");
  }
}

TEST(HostFoldersTest, QuorvanFoldersAndThePathFolderThatHoldsThePackage) {
  TempDir dir;
  WriteHostFile(dir.path() + "/pkg/QUORVAN.EXE", "MZ");
  WriteHostFile(dir.path() + "/pkg/quorvan.dat", "c");
  WriteHostFile(dir.path() + "/half/Quorvan.exe", "MZ");
  const std::string pkg = dir.path() + "/pkg";
  const std::string half = dir.path() + "/half";
  EXPECT_EQ(HostFoldersFromEnvironment("NS; /srv/quorvan/ ;C:\\QUORVAN;rel/x", ""),
            (std::vector<std::string>{"/srv/quorvan"}));
  EXPECT_EQ(HostFoldersFromEnvironment("", "/usr/bin:" + half + "::bin:" + pkg + "/"),
            (std::vector<std::string>{pkg}));
  EXPECT_TRUE(HostFoldersFromEnvironment("", "").empty());
  // With a home directory in QUORVAN, PATH is not searched.
  EXPECT_TRUE(HostFoldersFromEnvironment("C:\\QUORVAN;NS", pkg).empty());
  EXPECT_EQ(HostFoldersFromEnvironment("NS", pkg), (std::vector<std::string>{pkg}));
}

// The host side reads QUORVAN and PATH by the home directory search's own token rules: only the
// first three tokens of QUORVAN, only its first directory token, and PATH's first 25 folders.
TEST(HostFoldersTest, TheTokensTheHomeDirectorySearchReads) {
  TempDir dir;
  WriteHostFile(dir.path() + "/pkg/Quorvan.exe", "MZ");
  WriteHostFile(dir.path() + "/pkg/Quorvan.dat", "c");
  const std::string pkg = dir.path() + "/pkg";
  std::string far_path;
  for (int i = 0; i < 25; ++i) far_path += "/usr/bin:";
  const struct {
    std::string quorvan, path;
    std::vector<std::string> folders;
  } cases[] = {
      // A fourth token is dropped, whatever it holds: PATH is searched.
      {"X;Y;Z;C:\\QUORVAN", pkg, {pkg}},
      {"X;Y;Z;/srv/quorvan", pkg, {pkg}},
      // Runs of ";" count as one separator.
      {";;;/srv/quorvan", pkg, {"/srv/quorvan"}},
      // The first directory token is the home; a later one is not a host folder.
      {"C:\\QUORVAN;/srv/quorvan", pkg, {}},
      {"/srv/one;/srv/two", pkg, {"/srv/one"}},
      // The 26th PATH folder is never searched.
      {"", far_path + pkg, {}},
      {"NS", "::" + pkg, {pkg}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HostFoldersFromEnvironment(c.quorvan, c.path), c.folders)
        << c.quorvan << " " << c.path;
}

TEST(HostFoldersTest, AFolderWrittenInOtherCaseTakesTheDisksSpelling) {
  TempDir dir;
  WriteHostFile(dir.path() + "/c/QUORVAN/Quorvan.exe", "MZ");
  WriteHostFile(dir.path() + "/c/QUORVAN/Quorvan.dat", "c");
  WriteHostFile(dir.path() + "/c/QUORVAN/Quorvan.opt", "o");
  const std::string disk = dir.path() + "/c/QUORVAN";
  const std::string written = dir.path() + "/C/quorvan/";
  EXPECT_EQ(HostFoldersFromEnvironment("NS;" + written, ""), (std::vector<std::string>{disk}));
  EXPECT_EQ(HostFoldersFromEnvironment("", "/usr/bin:" + written),
            (std::vector<std::string>{disk}));
  // One that matches nothing stays as written.
  EXPECT_EQ(HostFoldersFromEnvironment(dir.path() + "/c/NOWHERE", ""),
            (std::vector<std::string>{dir.path() + "/c/NOWHERE"}));
  // The home directory is upper-cased: its files are found all the same.
  PosixFileSystem files({{'C', dir.path() + "/c"}}, dir.path() + "/c",
                        HostFoldersFromEnvironment(written, ""));
  std::string host;
  EXPECT_EQ(files.Resolve(UpperAscii(written) + "\\QUORVAN.OPT", &host).code, 0);
  EXPECT_EQ(host, disk + "/Quorvan.opt");
}

TEST_F(PathsTest, BadPathsAreErrorsNeverCrashes) {
  PosixFileSystem files = Files();
  struct Case {
    std::string dos;
    int code;
  };
  const Case cases[] = {
      {"", dos::kBadFileName},
      {std::string("USE\0RS", 6), dos::kBadFileName},
      {std::string("\0", 1), dos::kBadFileName},
      {"C:\\" + std::string(300, 'A'), dos::kBadFileName},
      {std::string(5000, 'a') + "\\x", dos::kBadFileName},
      {"E:\\USERS", dos::kDeviceUnavailable},
      {"e:users", dos::kDeviceUnavailable},
      {"C:\\NOPE\\USERS", dos::kPathNotFound},
      {"C:\\PCB\\PCBoard.dat\\USERS", dos::kPathNotFound},  // through a file
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(files.Resolve(c.dos, &host).code, c.code) << c.dos.size();
    std::unique_ptr<File> file;
    EXPECT_EQ(files.Open(c.dos, OpenMode::kBinary, Access::kRead, &file).code, c.code);
    EXPECT_EQ(file, nullptr);
    EXPECT_FALSE(files.CanOpenForReading(c.dos));
  }
  // Many steps up stay at the root of the drive.
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "..\\";
  deep += std::string(200, 'x');
  std::string host;
  EXPECT_EQ(files.Resolve(deep, &host).code, 0);
}

// Names of every shape: none crashes, and none leads out of the drives' roots.
TEST_F(PathsTest, NoNameCrashesOrLeavesTheDrives) {
  const std::string alphabet =
      std::string("\\\\/..::aAcCdDpPbB\x81\xE1\xFF *?\r\n\x1A") + std::string(1, '\0');
  PosixFileSystem files = Files();
  ForEachRandomName(alphabet, 3000, 24, 12345, [&](const std::string& name) {
    std::string host;
    DosError e = files.Resolve(name, &host);
    if (!e) {
      EXPECT_TRUE(host.rfind(C(), 0) == 0 || host.rfind(D(), 0) == 0) << name << " -> " << host;
    }
    std::unique_ptr<File> file;
    files.Open(name, OpenMode::kBinary, Access::kRead, &file);
    files.CanOpenForReading(name);
  });
}

TEST_F(PathsTest, AnUnmappedDriveIsUnavailableForEveryOperation) {
  PosixFileSystem files = Files();
  std::unique_ptr<File> file;
  std::unique_ptr<SharingGuard> guard;
  EXPECT_EQ(files.Open("Q:\\X", OpenMode::kAppend, Access::kWrite, &file).code,
            dos::kDeviceUnavailable);
  EXPECT_EQ(files.Delete("Q:\\X").code, dos::kDeviceUnavailable);
  EXPECT_EQ(files.AcquireSharingGuard("Q:\\X", &guard).code, dos::kDeviceUnavailable);
  EXPECT_FALSE(files.CanOpenForReading("Q:\\X"));
}

TEST_F(PathsTest, WithoutADriveHoldingTheCurrentDirectoryTheCurrentDriveIsTheHostRoot) {
  fs::create_directories(dir_.path() + "/elsewhere");
  PosixFileSystem files({{'C', C()}}, dir_.path() + "/elsewhere");
  EXPECT_EQ(files.current_drive(), 0);
  std::string host;
  ASSERT_EQ(files.Resolve("\\" + dir_.path().substr(1) + "\\C\\PCB\\pcboard.dat", &host).code, 0);
  EXPECT_EQ(host, C() + "/PCB/PCBoard.dat");
  ASSERT_EQ(files.Resolve("..\\c\\pcb", &host).code, 0);
  EXPECT_EQ(host, C() + "/PCB");
  ASSERT_EQ(files.Resolve("C:pcb", &host).code, 0);  // another drive: from its root
  EXPECT_EQ(host, C() + "/PCB");
}

TEST_F(PathsTest, TheDeepestRootHoldingTheCurrentDirectoryIsTheCurrentDrive) {
  PosixFileSystem files({{'C', dir_.path()}, {'N', C() + "/PCB/"}}, C() + "/PCB/Main");
  EXPECT_EQ(files.current_drive(), 'N');
  std::string host;
  ASSERT_EQ(files.Resolve("\\pcboard.dat", &host).code, 0);
  EXPECT_EQ(host, C() + "/PCB/PCBoard.dat");
  ASSERT_EQ(files.Resolve("N:users", &host).code, 0);
  EXPECT_EQ(host, C() + "/PCB/Main/USERS");
  ASSERT_EQ(files.Resolve("C:c\\pcb", &host).code, 0);
  EXPECT_EQ(host, C() + "/PCB");
}

TEST_F(PathsTest, ADriveWhoseRootIsMissingHasNoPaths) {
  PosixFileSystem files({{'C', C()}, {'M', dir_.path() + "/missing"}}, C());
  std::unique_ptr<File> file;
  EXPECT_EQ(files.Open("M:\\USERS", OpenMode::kBinary, Access::kRead, &file).code,
            dos::kPathNotFound);
  EXPECT_EQ(files.Open("M:\\Tmp.dat", OpenMode::kAppend, Access::kWrite, &file).code,
            dos::kPathNotFound);
}

// ---------------------------------------------------------------------------------------------
// Opening, reading and writing

class FilesTest : public ::testing::Test {
 protected:
  std::string Host(const std::string& relative) const { return dir_.path() + "/c/" + relative; }
  void Write(const std::string& relative, const std::string& bytes) const {
    WriteHostFile(Host(relative), bytes);
  }
  PosixFileSystem& files() {
    if (!files_) {
      fs::create_directories(dir_.path() + "/c");
      files_ =
          std::make_unique<PosixFileSystem>(std::vector<DriveMapping>{{'C', Host("")}}, Host(""));
    }
    return *files_;
  }
  std::unique_ptr<File> MustOpen(const std::string& dos, OpenMode mode, Access access) {
    std::unique_ptr<File> file;
    DosError e = files().Open(dos, mode, access, &file);
    EXPECT_EQ(e.code, 0) << dos << " " << e.call << " errno " << e.host_errno;
    return file;
  }
  // A host device, in /dev named as a host folder.
  std::unique_ptr<File> MustOpenDevice(const std::string& host, OpenMode mode, Access access) {
    PosixFileSystem devices({{'C', Host("")}}, Host(""), {"/dev"});
    std::unique_ptr<File> file;
    DosError e = devices.Open(host, mode, access, &file);
    EXPECT_EQ(e.code, 0) << host << " " << e.call << " errno " << e.host_errno;
    return file;
  }
  // Every line of a text file, through ReadLine until AtEnd.
  std::vector<std::string> Lines(const std::string& dos) {
    std::vector<std::string> lines;
    std::unique_ptr<File> file = MustOpen(dos, OpenMode::kInput, Access::kRead);
    if (!file) return lines;
    for (int guard = 0; guard < 100000; ++guard) {
      bool at_end = false;
      EXPECT_EQ(file->AtEnd(&at_end).code, 0);
      if (at_end) break;
      std::string line;
      EXPECT_EQ(file->ReadLine(&line).code, 0);
      lines.push_back(line);
    }
    std::string line = "left";
    EXPECT_EQ(file->ReadLine(&line).code, dos::kInputPastEnd);
    EXPECT_EQ(line, "");
    return lines;
  }

  TempDir dir_;
  std::unique_ptr<PosixFileSystem> files_;
};

TEST_F(FilesTest, TextLinesEndAtCrLfLfOrALoneCrAndTheTextEndsAtCtrlZ) {
  using V = std::vector<std::string>;
  struct Case {
    std::string bytes;
    V lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},  // a bare LF; the last line needs no end
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\rb\r\n", {"a", "b"}},  // a lone CR ends its line too
      {"a\r", {"a"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\nb\x1A"
       "c\r\nd\r\n",
       {"a", "b"}},  // nothing after Ctrl-Z is read
      {"\x1A"
       "a\r\n",
       {}},
      {"a\r\n\x1A", {"a"}},
      {std::string("x\0y\r\n", 5), {std::string("x\0y", 3)}},
      {"\xB3\xDB\x81\r\n", {"\xB3\xDB\x81"}},  // CP437 bytes come through as they are
  };
  for (const Case& c : cases) {
    Write("T.TXT", c.bytes);
    EXPECT_EQ(Lines("C:\\T.TXT"), c.lines) << c.bytes;
  }
}

TEST_F(FilesTest, LongLinesAndLineEndsAcrossTheReadBuffer) {
  std::string big(1 << 20, 'r');
  std::string edge(65535, 'e');  // its CR is the last byte of the first buffer, LF the first
  Write("BIG.TXT", big + "\r\n" + edge + "\r\nz");
  std::vector<std::string> lines = Lines("BIG.TXT");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], big);
  EXPECT_EQ(lines[1], edge);
  EXPECT_EQ(lines[2], "z");
  Write("EDGE.TXT", std::string(65535, 'e') + "\r\nz");
  EXPECT_EQ(Lines("EDGE.TXT"), (std::vector<std::string>{std::string(65535, 'e'), "z"}));
}

TEST_F(FilesTest, ALineWithoutEndFromADeviceIsOutOfMemoryNotACrash) {
  if (access("/dev/zero", R_OK) != 0) GTEST_SKIP() << "no /dev/zero here";
  std::unique_ptr<File> file = MustOpenDevice("/dev/zero", OpenMode::kInput, Access::kRead);
  ASSERT_NE(file, nullptr);
  std::string line;
  EXPECT_EQ(file->ReadLine(&line).code, dos::kOutOfMemory);
  EXPECT_TRUE(line.empty());
}

TEST_F(FilesTest, PositionedReadsAndWritesAndTheLength) {
  Write("USERS", std::string(800, '.'));
  std::unique_ptr<File> file = MustOpen("users", OpenMode::kBinary, Access::kReadWrite);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->WriteAt(400, "ABCD", 4).code, 0);
  char buf[10] = {};
  size_t got = 0;
  ASSERT_EQ(file->ReadAt(398, buf, 8, &got).code, 0);
  EXPECT_EQ(got, 8u);
  EXPECT_EQ(std::string(buf, 8), "..ABCD..");
  ASSERT_EQ(file->ReadAt(796, buf, 10, &got).code, 0);  // short only at the end
  EXPECT_EQ(got, 4u);
  ASSERT_EQ(file->ReadAt(5000, buf, 10, &got).code, 0);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(file->WriteAt(1000, "Z", 1).code, 0);  // beyond the end: the file grows
  uint64_t length = 0;
  ASSERT_EQ(file->Length(&length).code, 0);
  EXPECT_EQ(length, 1001u);
  ASSERT_EQ(file->Close().code, 0);
  EXPECT_EQ(file->ReadAt(0, buf, 1, &got).code, dos::kBadFileNameOrNumber);  // closed
  EXPECT_EQ(file->Close().code, dos::kBadFileNameOrNumber);
  EXPECT_EQ(ReadHostFile(Host("USERS")).substr(398, 8), "..ABCD..");
}

TEST_F(FilesTest, AccessKindsAreHeld) {
  Write("F", "data");
  std::unique_ptr<File> reader = MustOpen("F", OpenMode::kBinary, Access::kRead);
  EXPECT_EQ(reader->WriteAt(0, "x", 1).code, dos::kBadFileNameOrNumber);
  std::unique_ptr<File> writer = MustOpen("F", OpenMode::kBinary, Access::kWrite);
  char c;
  size_t got;
  EXPECT_EQ(writer->ReadAt(0, &c, 1, &got).code, dos::kBadFileNameOrNumber);
  EXPECT_EQ(writer->WriteAt(0, "D", 1).code, 0);
  EXPECT_EQ(ReadHostFile(Host("F")), "Data");  // opening for writing does not truncate
}

TEST_F(FilesTest, BinaryAndInputOpensNeverCreateAppendCreatesWithTheGivenSpelling) {
  std::unique_ptr<File> file;
  for (Access access : {Access::kRead, Access::kWrite, Access::kReadWrite}) {
    EXPECT_EQ(files().Open("C:\\MISSING", OpenMode::kBinary, access, &file).code,
              dos::kFileNotFound);
  }
  EXPECT_EQ(files().Open("C:\\MISSING", OpenMode::kInput, Access::kRead, &file).code,
            dos::kFileNotFound);
  EXPECT_FALSE(fs::exists(Host("MISSING")));

  file = MustOpen("C:\\Zelmor.BLT", OpenMode::kAppend, Access::kWrite);
  ASSERT_EQ(file->Write("one\r\n").code, 0);
  std::unique_ptr<File> second = MustOpen("c:\\ZELMOR.blt", OpenMode::kAppend, Access::kWrite);
  ASSERT_EQ(second->Write("two\r\n").code, 0);
  ASSERT_EQ(file->Write("three\r\n").code, 0);
  EXPECT_EQ(ReadHostFile(Host("Zelmor.BLT")), "one\r\ntwo\r\nthree\r\n");
  EXPECT_FALSE(fs::exists(Host("ZELMOR.blt")));
  // The end of the file moves under an appending file; positioned writes have no place there.
  EXPECT_EQ(file->WriteAt(0, "x", 1).code, dos::kIllegalFunctionCall);
}

TEST_F(FilesTest, WriteOnABinaryFileGoesToItsEnd) {
  Write("B", "abc");
  std::unique_ptr<File> file = MustOpen("B", OpenMode::kBinary, Access::kReadWrite);
  ASSERT_EQ(file->Write("de").code, 0);
  EXPECT_EQ(ReadHostFile(Host("B")), "abcde");
}

TEST_F(FilesTest, ADirectoryIsNotAFile) {
  fs::create_directories(Host("PCB"));
  std::unique_ptr<File> file;
  for (OpenMode mode : {OpenMode::kBinary, OpenMode::kInput, OpenMode::kAppend}) {
    for (Access access : {Access::kRead, Access::kWrite, Access::kReadWrite}) {
      EXPECT_EQ(files().Open("C:\\PCB", mode, access, &file).code, dos::kPathFileAccessError);
    }
  }
  EXPECT_FALSE(files().CanOpenForReading("C:\\PCB"));
  EXPECT_FALSE(files().CanOpenForReading("C:\\"));
  EXPECT_EQ(files().Delete("C:\\PCB").code, dos::kPathFileAccessError);
  EXPECT_TRUE(fs::is_directory(Host("PCB")));
}

TEST_F(FilesTest, AFifoIsRefusedWithoutWaiting) {
  files();
  ASSERT_EQ(mkfifo(Host("PIPE").c_str(), 0600), 0) << Host("PIPE");
  std::unique_ptr<File> file;
  EXPECT_EQ(files().Open("PIPE", OpenMode::kInput, Access::kRead, &file).code,
            dos::kPathFileAccessError);
  EXPECT_NE(files().Open("PIPE", OpenMode::kBinary, Access::kWrite, &file).code, 0);
  EXPECT_FALSE(files().CanOpenForReading("PIPE"));
}

// Runs fn in a forked child without root's privileges (root opens read-only files for
// writing and searches any directory); its result is the child's exit code.
int RunUnprivileged(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(250);
    }
    _exit(fn());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(FilesTest, RefusedAccessIsPathFileAccessError) {
  Write("RO", "r");
  Write("LOCKED/Users", "u");
  ASSERT_EQ(chmod(Host("RO").c_str(), 0444), 0);
  ASSERT_EQ(chmod(Host("LOCKED").c_str(), 0), 0);
  // The unprivileged child must reach the drive.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(Host("").c_str(), 0777), 0);
  EXPECT_TRUE(files().CanOpenForReading("RO"));
  MustOpen("RO", OpenMode::kInput, Access::kRead);

  struct Case {
    const char* dos;
    OpenMode mode;
    Access access;
  };
  const Case cases[] = {
      {"RO", OpenMode::kBinary, Access::kReadWrite},
      {"RO", OpenMode::kBinary, Access::kWrite},
      {"RO", OpenMode::kAppend, Access::kWrite},
      {"C:\\LOCKED\\USERS", OpenMode::kBinary, Access::kRead},
      {"C:\\LOCKED\\Tmp.dat", OpenMode::kAppend, Access::kWrite},
  };
  for (const Case& c : cases) {
    int code = RunUnprivileged([&] {
      std::unique_ptr<File> file;
      return files().Open(c.dos, c.mode, c.access, &file).code;
    });
    EXPECT_EQ(code, dos::kPathFileAccessError) << c.dos;
  }
  EXPECT_EQ(RunUnprivileged([&] { return files().CanOpenForReading("RO") ? 1 : 0; }), 1);
  EXPECT_EQ(RunUnprivileged([&] { return files().CanOpenForReading("LOCKED\\USERS") ? 1 : 0; }), 0);
  EXPECT_EQ(RunUnprivileged([&] { return files().Delete("C:\\LOCKED\\USERS").code; }),
            dos::kPathFileAccessError);
  chmod(Host("LOCKED").c_str(), 0700);
}

TEST_F(FilesTest, DeleteRemovesAFileAndReportsAMissingOne) {
  Write("Tmp.dat", "x");
  EXPECT_EQ(files().Delete("TMP.DAT").code, 0);
  EXPECT_FALSE(fs::exists(Host("Tmp.dat")));
  EXPECT_EQ(files().Delete("TMP.DAT").code, dos::kFileNotFound);
  EXPECT_EQ(files().Delete("NODIR\\TMP.DAT").code, dos::kPathNotFound);
}

TEST_F(FilesTest, AFullDiskIsReportedOnWrite) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  std::unique_ptr<File> file = MustOpenDevice("/dev/full", OpenMode::kBinary, Access::kWrite);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->WriteAt(0, "x", 1).code, dos::kDiskFull);
  file = MustOpenDevice("/dev/full", OpenMode::kAppend, Access::kWrite);
  ASSERT_NE(file, nullptr);
  DosError e = file->Write("line\r\n");
  EXPECT_EQ(e.code, dos::kDiskFull);
  EXPECT_EQ(e.host_errno, ENOSPC);
  EXPECT_EQ(e.path, "/dev/full");
}

// The disk fills part way through a line (here: the file size limit, which lets the first bytes
// through and refuses the rest): the line is taken back, so the file holds whole lines only and
// the next line does not join a half one.
TEST_F(FilesTest, ALineThatFailsPartWayIsTakenBack) {
  const std::string before = "first line\r\n";
  for (bool append : {true, false}) {
    SCOPED_TRACE(append ? "append" : "binary");
    Write("Zelmor.BLT", before);
    files();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = before.size() + 4;
      setrlimit(RLIMIT_FSIZE, &limit);
      std::unique_ptr<File> file;
      if (files().Open("ZELMOR.BLT", append ? OpenMode::kAppend : OpenMode::kBinary,
                       Access::kReadWrite, &file))
        _exit(1);
      _exit(file->Write("@X0FJOHN DOE  57  20  10\r\n").code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), dos::kDiskFull);
    EXPECT_EQ(ReadHostFile(Host("Zelmor.BLT")), before);
  }
}

TEST_F(FilesTest, RunningOutOfFileHandlesIsTooManyFiles) {
  Write("F", "x");
  files();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<std::unique_ptr<File>> open;
    for (int i = 0; i < 200; ++i) {
      std::unique_ptr<File> file;
      DosError e = files().Open("F", OpenMode::kBinary, Access::kRead, &file);
      if (e) _exit(e.code);
      open.push_back(std::move(file));
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), dos::kTooManyFiles);
}

TEST_F(FilesTest, ErrorsKeepTheHostReason) {
  std::unique_ptr<File> file;
  DosError e = files().Open("C:\\NONE", OpenMode::kBinary, Access::kRead, &file);
  EXPECT_EQ(e.code, dos::kFileNotFound);
  EXPECT_EQ(e.host_errno, ENOENT);
  EXPECT_EQ(e.call, "open");
  EXPECT_EQ(e.path, Host("NONE"));
}

TEST_F(FilesTest, TheProbes) {
  EXPECT_TRUE(files().ByteRangeLockingAvailable());
  PosixFileSystem gone({}, dir_.path() + "/does-not-exist");
  EXPECT_FALSE(gone.ByteRangeLockingAvailable());
  EXPECT_FALSE(gone.CurrentDirectoryOnNetwork());
}

// ---------------------------------------------------------------------------------------------
// Locks against a second real process that holds classic fcntl locks

TEST_F(FilesTest, ARecordLockConflictIsPermissionDeniedUntilTheOtherProcessLetsGo) {
  Write("USERS", std::string(1200, ' '));
  LockHolder other(Host("USERS"));
  ASSERT_TRUE(other.WriteLock(400, 400));
  std::unique_ptr<File> file = MustOpen("USERS", OpenMode::kBinary, Access::kReadWrite);
  DosError e = file->LockRange(400, 400);
  EXPECT_EQ(e.code, dos::kPermissionDenied);
  EXPECT_EQ(file->LockRange(799, 10).code, dos::kPermissionDenied);
  EXPECT_EQ(file->LockRange(0, 400).code, 0);  // the record before is free
  EXPECT_EQ(file->UnlockRange(0, 400).code, 0);
  ASSERT_TRUE(other.Unlock(400, 400));
  EXPECT_EQ(file->LockRange(400, 400).code, 0);
  // The other process now meets our lock, and is free again after we let go.
  EXPECT_FALSE(other.ReadLock(500, 1));
  EXPECT_EQ(file->UnlockRange(400, 400).code, 0);
  EXPECT_TRUE(other.WriteLock(400, 400));
  EXPECT_EQ(file->LockRange(400, 0).code, dos::kIllegalFunctionCall);
}

TEST_F(FilesTest, ADenyWriteSharingModeAllowsOnlyReading) {
  Write("PCBOARD.DAT", "p");
  LockHolder other(Host("PCBOARD.DAT"), /*read_only=*/true);
  ASSERT_TRUE(other.ReadLock(kSharingModeOffset, 1));
  EXPECT_TRUE(files().CanOpenForReading("pcboard.dat"));
  MustOpen("pcboard.dat", OpenMode::kBinary, Access::kRead);
  MustOpen("pcboard.dat", OpenMode::kInput, Access::kRead);
  std::unique_ptr<File> file;
  EXPECT_EQ(files().Open("pcboard.dat", OpenMode::kBinary, Access::kReadWrite, &file).code,
            dos::kPermissionDenied);
  EXPECT_EQ(files().Open("pcboard.dat", OpenMode::kBinary, Access::kWrite, &file).code,
            dos::kPermissionDenied);
  EXPECT_EQ(files().Open("pcboard.dat", OpenMode::kAppend, Access::kWrite, &file).code,
            dos::kPermissionDenied);
  EXPECT_EQ(files().Delete("pcboard.dat").code, dos::kPermissionDenied);
  ASSERT_TRUE(other.Unlock(kSharingModeOffset, 1));
  MustOpen("pcboard.dat", OpenMode::kBinary, Access::kReadWrite);
}

TEST_F(FilesTest, ADenyAllSharingModeRefusesEveryAccess) {
  Write("USERS", "u");
  LockHolder other(Host("USERS"));
  ASSERT_TRUE(other.WriteLock(kSharingModeOffset, 1));
  EXPECT_FALSE(files().CanOpenForReading("USERS"));
  std::unique_ptr<File> file;
  for (OpenMode mode : {OpenMode::kBinary, OpenMode::kInput, OpenMode::kAppend}) {
    for (Access access : {Access::kRead, Access::kWrite, Access::kReadWrite}) {
      EXPECT_EQ(files().Open("USERS", mode, access, &file).code, dos::kPermissionDenied);
    }
  }
  std::unique_ptr<SharingGuard> guard;
  EXPECT_EQ(files().AcquireSharingGuard("USERS", &guard).code, dos::kPermissionDenied);
  EXPECT_EQ(files().Delete("USERS").code, dos::kPermissionDenied);
  EXPECT_TRUE(fs::exists(Host("USERS")));
  // A record lock elsewhere in the file is no sharing mode.
  ASSERT_TRUE(other.Unlock(kSharingModeOffset, 1));
  ASSERT_TRUE(other.WriteLock(0, 1));
  EXPECT_TRUE(files().CanOpenForReading("USERS"));
}

// Another process's lock that covers the sharing-mode byte as part of a larger range (the whole
// file, as lockf takes it) holds the file without a sharing mode: the file is there, and what the
// lock refuses is error 70, to be retried.
TEST_F(FilesTest, ALockOverTheWholeFileHoldsItWithoutHidingIt) {
  struct Case {
    const char* what;
    bool write_lock;
    off_t start, length;
    bool reading_refused;
  };
  const Case cases[] = {
      {"a write lock of the whole file", true, 0, 0, true},
      {"a read lock of the whole file", false, 0, 0, false},
      {"a write lock from 0 past the sharing byte", true, 0, kSharingModeOffset + 1, true},
      {"a write lock to the end from the sharing byte", true, kSharingModeOffset, 0, true},
      {"a write lock of two bytes from the sharing byte", true, kSharingModeOffset, 2, true},
  };
  Write("USERS", std::string(800, ' '));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LockHolder other(Host("USERS"));
    ASSERT_TRUE(c.write_lock ? other.WriteLock(c.start, c.length)
                             : other.ReadLock(c.start, c.length));
    EXPECT_TRUE(files().CanOpenForReading("USERS"));
    std::unique_ptr<File> file;
    EXPECT_EQ(files().Open("USERS", OpenMode::kBinary, Access::kRead, &file).code,
              c.reading_refused ? dos::kPermissionDenied : 0);
    EXPECT_EQ(files().Open("USERS", OpenMode::kInput, Access::kRead, &file).code,
              c.reading_refused ? dos::kPermissionDenied : 0);
    for (Access access : {Access::kWrite, Access::kReadWrite}) {
      EXPECT_EQ(files().Open("USERS", OpenMode::kBinary, access, &file).code,
                dos::kPermissionDenied);
    }
    EXPECT_EQ(files().Open("USERS", OpenMode::kAppend, Access::kWrite, &file).code,
              dos::kPermissionDenied);
    EXPECT_EQ(files().Delete("USERS").code, dos::kPermissionDenied);
    ASSERT_TRUE(other.Unlock(0, 0));
    MustOpen("USERS", OpenMode::kBinary, Access::kReadWrite);
  }
  // The one byte alone, beside a record lock of the same process, is a sharing mode again.
  LockHolder other(Host("USERS"));
  ASSERT_TRUE(other.WriteLock(0, 400));
  ASSERT_TRUE(other.WriteLock(kSharingModeOffset, 1));
  EXPECT_FALSE(files().CanOpenForReading("USERS"));
}

// A file that nobody may write is read-only for every account, root included: opens for
// writing are refused (75) as the delete is, and reading goes on. (Run as root, the host itself
// would let every one of these opens through.)
TEST_F(FilesTest, AReadOnlyFileIsNotOpenedForWritingWhoeverAsks) {
  Write("USERS", std::string(400, ' '));
  Write("Zelmor.BLT", "header\r\n");
  Write("Tmp.lck", "");
  for (const char* name : {"USERS", "Zelmor.BLT", "Tmp.lck"})
    ASSERT_EQ(chmod(Host(name).c_str(), 0444), 0);
  struct Case {
    const char* dos;
    OpenMode mode;
    Access access;
  };
  const Case cases[] = {
      {"USERS", OpenMode::kBinary, Access::kReadWrite},
      {"USERS", OpenMode::kBinary, Access::kWrite},
      {"ZELMOR.BLT", OpenMode::kAppend, Access::kWrite},
      {"ZELMOR.BLT", OpenMode::kAppend, Access::kRead},  // appending writes all the same
  };
  for (const Case& c : cases) {
    std::unique_ptr<File> file;
    DosError e = files().Open(c.dos, c.mode, c.access, &file);
    EXPECT_EQ(e.code, dos::kPathFileAccessError) << c.dos;
    EXPECT_EQ(e.host_errno, EACCES) << c.dos;
    EXPECT_EQ(file, nullptr);
  }
  std::unique_ptr<SharingGuard> guard;
  EXPECT_EQ(files().AcquireSharingGuard("TMP.LCK", &guard).code, dos::kPathFileAccessError);
  EXPECT_EQ(files().Delete("ZELMOR.BLT").code, dos::kPathFileAccessError);
  EXPECT_EQ(ReadHostFile(Host("Zelmor.BLT")), "header\r\n");
  EXPECT_TRUE(files().CanOpenForReading("USERS"));
  MustOpen("USERS", OpenMode::kBinary, Access::kRead);
  MustOpen("ZELMOR.BLT", OpenMode::kInput, Access::kRead);
  // One write bit is enough: the host's own permissions decide from there.
  ASSERT_EQ(chmod(Host("USERS").c_str(), 0644), 0);
  MustOpen("USERS", OpenMode::kBinary, Access::kReadWrite);
}

TEST_F(FilesTest, OurSharingGuardRefusesOtherProcessesButNotUs) {
  std::unique_ptr<SharingGuard> guard;
  ASSERT_EQ(files().AcquireSharingGuard("C:\\Quorvan.Lck", &guard).code, 0);
  ASSERT_TRUE(fs::exists(Host("Quorvan.Lck")));  // created with the given spelling
  EXPECT_TRUE(files().CanOpenForReading("QUORVAN.LCK"));
  MustOpen("QUORVAN.LCK", OpenMode::kBinary, Access::kReadWrite);
  MustOpen("QUORVAN.LCK", OpenMode::kAppend, Access::kWrite);
  // Another file system object of this process is this process too.
  PosixFileSystem again({{'C', Host("")}}, Host(""));
  EXPECT_TRUE(again.CanOpenForReading("QUORVAN.LCK"));
  std::unique_ptr<SharingGuard> second;
  ASSERT_EQ(again.AcquireSharingGuard("quorvan.lck", &second).code, 0);

  LockHolder other(Host("Quorvan.Lck"));
  EXPECT_FALSE(other.ReadLock(kSharingModeOffset, 1));
  guard.reset();  // the second guard still holds it
  EXPECT_FALSE(other.ReadLock(kSharingModeOffset, 1));
  second.reset();
  EXPECT_TRUE(other.ReadLock(kSharingModeOffset, 1));
  // Now the other process holds deny-write: our guard is refused.
  EXPECT_EQ(files().AcquireSharingGuard("QUORVAN.LCK", &guard).code, dos::kPermissionDenied);
}

}  // namespace
}  // namespace zelmor::testing

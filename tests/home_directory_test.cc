#include "config/home_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "text/ascii.h"

namespace zelmor::testing {
namespace {

// Drive C holds C:\QV (Quorvan.exe and Quorvan.dat), C:\ONLYEXE and C:\ONLYDAT (one of them
// each), C:\QV2 (both).
struct HomeDirectoryTest : ::testing::Test {
  HomeDirectoryTest() {
    fake.WriteFile("QV/Quorvan.exe", "MZ");
    fake.WriteFile("QV/Quorvan.dat", "catalog");
    fake.WriteFile("ONLYEXE/QUORVAN.EXE", "MZ");
    fake.WriteFile("ONLYDAT/quorvan.dat", "catalog");
    fake.WriteFile("QV2/Quorvan.exe", "MZ");
    fake.WriteFile("QV2/Quorvan.dat", "catalog");
  }
  FakePlatform fake;
};

TEST_F(HomeDirectoryTest, QuorvanAndThePathSearchGiveTheHomeDirectory) {
  const std::string host_qv = fake.Host("QV");
  // The environment names the PATH folder that holds the package as a host folder.
  fake.NameHostFolders(HostFoldersFromEnvironment("", host_qv + ":/usr/bin"));
  struct Case {
    std::vector<std::string> environment;
    std::string home;
    bool no_share_check;
  };
  std::vector<Case> cases = {
      {{"QUORVAN=d:\\bbs\\util"}, "D:\\BBS\\UTIL\\", false},
      {{"QUORVAN=D:\\BBS\\UTIL\\"}, "D:\\BBS\\UTIL\\", false},
      {{"QUORVAN=NS;D:\\BBS\\UTIL"}, "D:\\BBS\\UTIL\\", true},
      {{"QUORVAN=D:\\BBS\\UTIL;ns"}, "D:\\BBS\\UTIL\\", true},
      {{"QUORVAN= ns ; d:\\x "}, "D:\\X\\", true},
      {{"QUORVAN=;;D:\\BBS"}, "D:\\BBS\\", false},
      {{"QUORVAN=E:\\ONE;D:\\TWO"}, "E:\\ONE\\", false},
      {{"QUORVAN=NSX;D:\\A"}, "D:\\A\\", false},
      // No directory in QUORVAN: the PATH search.
      {{"QUORVAN=\\BBS\\UTIL", "PATH=C:\\QV"}, "C:\\QV\\", false},
      {{"QUORVAN=NS", "PATH=C:\\QV"}, "C:\\QV\\", true},
      {{"QUORVAN=X;Y;Z;D:\\BBS", "PATH=C:\\QV"}, "C:\\QV\\", false},
      {{"QUORVAN=C:BBS", "PATH=C:\\QV"}, "C:\\QV\\", false},
      // The home from QUORVAN is taken without any test; PATH is not searched then.
      {{"QUORVAN=Z:\\NOWHERE", "PATH=C:\\QV"}, "Z:\\NOWHERE\\", false},
      // A host path names the home directory too.
      {{"QUORVAN=/srv/quorvan;NS"}, "/SRV/QUORVAN\\", true},
      // The names of the entries are compared without regard to case.
      {{"quorvan=c:\\x"}, "C:\\X\\", false},
      {{"Path=c:\\qv"}, "C:\\QV\\", false},
      // A later QUORVAN entry is handled the same way.
      {{"QUORVAN=C:\\ONE", "QUORVAN=C:\\TWO"}, "C:\\TWO\\", false},
      {{"QUORVAN=NS", "QUORVAN=C:\\TWO"}, "C:\\TWO\\", true},
      // PATH: the first directory in order that holds both files.
      {{"PATH=C:\\ONLYEXE;C:\\ONLYDAT;C:\\QV2;C:\\QV"}, "C:\\QV2\\", false},
      {{"PATH=;;c:\\qv\\;"}, "C:\\QV\\", false},
      {{"PATH= c:\\qv "}, "C:\\QV\\", false},
      {{"PATH=C:\\ONLYEXE", "PATH=C:\\QV"}, "C:\\QV\\", false},
      {{"PATHEXT=C:\\QV"}, "", false},
      {{"PATH=C:\\ONLYEXE;C:\\ONLYDAT"}, "", false},
      {{"XQUORVAN=C:\\X", "PATH=C:\\NONE"}, "", false},
      {{}, "", false},
  };
  // A POSIX host path on PATH names its folder as it stands (on Windows it is a DOS path).
  if (host_qv.front() == '/')
    cases.push_back({{"PATH=" + host_qv}, UpperAscii(host_qv) + "\\", false});
  for (const Case& c : cases) {
    fake.environment.entries = c.environment;
    zelmor::Run run(fake.Get());
    FindHomeDirectory(run);
    std::string label = c.environment.empty() ? "(none)" : c.environment.front();
    EXPECT_EQ(run.home_directory, c.home) << label;
    EXPECT_EQ(run.no_share_check, c.no_share_check) << label;
  }
}

TEST_F(HomeDirectoryTest, OnlyTheFirst25PathDirectoriesAreSearched) {
  std::string path = "PATH=";
  for (int i = 1; i <= 24; ++i) path += "C:\\N" + std::to_string(i) + ";";
  fake.environment.entries = {path + "C:\\QV"};
  {
    zelmor::Run run(fake.Get());
    FindHomeDirectory(run);
    EXPECT_EQ(run.home_directory, "C:\\QV\\");  // the 25th
  }
  fake.environment.entries = {path + "C:\\N25;C:\\QV"};
  {
    zelmor::Run run(fake.Get());
    FindHomeDirectory(run);
    EXPECT_EQ(run.home_directory, "");  // the 26th is not searched
  }
}

TEST_F(HomeDirectoryTest, TheHomeSurvivesFromOneCallToTheNext) {
  fake.environment.entries = {"QUORVAN=C:\\QV2;NS"};
  zelmor::Run run(fake.Get());
  FindHomeDirectory(run);
  EXPECT_EQ(run.home_directory, "C:\\QV2\\");
  EXPECT_TRUE(run.no_share_check);
  fake.environment.entries = {"PATH=C:\\QV"};
  FindHomeDirectory(run);
  EXPECT_EQ(run.home_directory, "C:\\QV2\\");  // PATH runs only while the home is empty
  EXPECT_FALSE(run.no_share_check);            // set afresh on every call
}

// Records every file the search asks about.
class ProbeLog : public HostFileSystem {
 public:
  explicit ProbeLog(const std::string& drive_c) : HostFileSystem({{'C', drive_c}}, drive_c) {}
  bool CanOpenForReading(std::string_view path) override {
    probed.emplace_back(path);
    return HostFileSystem::CanOpenForReading(path);
  }
  std::vector<std::string> probed;
};

TEST_F(HomeDirectoryTest, BothFilesAreAlwaysTested) {
  ProbeLog files(fake.DriveC());
  fake.files = &files;
  fake.environment.entries = {"PATH=C:\\NONE;C:\\QV"};
  zelmor::Run run(fake.Get());
  FindHomeDirectory(run);
  EXPECT_EQ(files.probed,
            (std::vector<std::string>{"C:\\NONE\\Quorvan.exe", "C:\\NONE\\Quorvan.dat",
                                      "C:\\QV\\Quorvan.exe", "C:\\QV\\Quorvan.dat"}));
}

TEST_F(HomeDirectoryTest, AnyValueOfQuorvanOrPathIsSafe) {
  const std::string binary = std::string("\x00\x01\xFF;\x7F:\\\x80", 9);
  const std::vector<std::vector<std::string>> environments = {
      {"QUORVAN=" + std::string(10000, 'A') + ":\\"},
      {"QUORVAN=" + std::string(10000, ';')},
      {"QUORVAN=" + binary, "PATH=" + binary},
      {"QUORVAN=", "PATH="},
      {"QUORVAN", "PATH"},
      {"PATH=" + std::string(5000, ';') + "C:\\QV"},
      {"PATH=" + std::string(3000, 'x') + ";" + std::string(3000, '\\')},
      {"="},
      {""},
  };
  for (const auto& environment : environments) {
    fake.environment.entries = environment;
    zelmor::Run run(fake.Get());
    FindHomeDirectory(run);
    EXPECT_TRUE(run.home_directory.empty() || run.home_directory.back() == '\\');
  }
}

}  // namespace
}  // namespace zelmor::testing

/*
 * Runs the host probes against a fake platform to pin down when share, the Novell shell and a
 * named file count as present. The first two must follow the host file system's answers, and
 * ProbeFileExists must shorten its name before asking the host to open it. ScriptedFileSystem sits
 * between the run and the host: it gives the answers a test sets and keeps the names it was asked
 * for.
 */
#include "support/probes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"

namespace zelmor::testing {
namespace {

using namespace std::string_literals;

// Answers the host questions as told and records the names it is asked to open.
class ScriptedFileSystem : public HostFileSystem {
 public:
  explicit ScriptedFileSystem(const std::string& drive_c)
      : HostFileSystem({{'C', drive_c}}, drive_c) {}
  bool locking = false;
  bool network = false;
  std::vector<std::string> probed;
  bool ByteRangeLockingAvailable() override { return locking; }
  bool CurrentDirectoryOnNetwork() override { return network; }
  bool CanOpenForReading(std::string_view path) override {
    probed.emplace_back(path);
    // The base class still decides, so the answer depends on what the test wrote to drive C.
    return HostFileSystem::CanOpenForReading(path);
  }
};

TEST(Probes, ShareAndNetworkAnswerFromTheHost) {
  FakePlatform fake;
  ScriptedFileSystem files(fake.DriveC());
  fake.files = &files;
  zelmor::Run run(fake.Get());
  for (bool locking : {false, true}) {
    for (bool network : {false, true}) {
      files.locking = locking;
      files.network = network;
      EXPECT_EQ(DetectShare(run), locking);
      EXPECT_EQ(DetectNovellShell(run), network);
    }
  }
}

TEST(Probes, TheNameIsCutAt79BytesOrAtItsFirstNul) {
  FakePlatform fake;
  ScriptedFileSystem files(fake.DriveC());
  fake.files = &files;
  zelmor::Run run(fake.Get());

  EXPECT_FALSE(ProbeFileExists(run, ""));
  EXPECT_TRUE(files.probed.empty());  // no host call for an empty name

  // 3 bytes of drive prefix, 72 letters and 4 of extension make 79, so EXTRA starts at the first
  // byte to be cut.
  const std::string name79 = "C:\\" + std::string(72, 'A') + ".TXT";
  ASSERT_EQ(name79.size(), 79u);
  fake.WriteFile(std::string(72, 'A') + ".TXT", "x");
  EXPECT_TRUE(ProbeFileExists(run, name79 + "EXTRA"));
  EXPECT_EQ(files.probed.back(), name79);

  fake.WriteFile("SHORT.TXT", "x");
  EXPECT_TRUE(ProbeFileExists(run, "C:\\SHORT.TXT\0MORE"s));
  EXPECT_EQ(files.probed.back(), "C:\\SHORT.TXT");
}

TEST(Probes, OnlyAFileThatOpensForReadingCounts) {
  FakePlatform fake;
  zelmor::Run run(fake.Get());
  fake.WriteFile("SUB/READ.ME", "x");
  EXPECT_TRUE(ProbeFileExists(run, "C:\\SUB\\READ.ME"));
  EXPECT_FALSE(ProbeFileExists(run, "C:\\SUB"));
  EXPECT_FALSE(ProbeFileExists(run, "C:\\SUB\\NONE"));
  EXPECT_FALSE(ProbeFileExists(run, "Z:\\READ.ME"));
  // The s suffix keeps the leading NUL in the string; cut there, the name is empty although a
  // readable file's path follows.
  EXPECT_FALSE(ProbeFileExists(run, "\0C:\\SUB\\READ.ME"s));
}

}  // namespace
}  // namespace zelmor::testing

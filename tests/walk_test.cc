// The walk reads USERS in blocks and draws the per-record fields only when they can be seen:
// whole runs show that neither changes what a sysop or another node sees. Records across block
// boundaries change as before, a refused, failing or short block read falls back to one read per
// record with the error at the record it belongs to, and the screen at every frame, every error
// and the end is the one that drawing each record would have left.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "enforce/pcboard_files.h"
#include "fault_file_system.h"
#include "host/forwarding_files.h"
#include "package_fixture.h"
#include "run/run_sequence.h"

namespace zelmor::testing {
namespace {

constexpr uint8_t kNotices = 0x08;
constexpr uint8_t kCountReset = 0x04;
constexpr uint32_t kBlock = UsersBlockReader::kBlockRecords;

// A board of `count` users at level 10 with few downloads, but for the selected ones (at level
// 20 with 60 downloads, which the rule 20:10:50 moves).
std::string UsersWithSelections(uint32_t count, const std::vector<uint32_t>& selected) {
  std::string users;
  users.reserve(static_cast<size_t>(count) * UserRecord::kSize);
  for (uint32_t r = 0; r < count; ++r) {
    bool chosen = std::find(selected.begin(), selected.end(), r) != selected.end();
    users += UserRecordBytes("USER " + std::to_string(r), chosen ? 20 : 10, 1, chosen ? 60 : 2,
                             static_cast<int>(r));
  }
  return users;
}

std::vector<uint32_t> ChangedRecords(const std::string& before, const std::string& after) {
  std::vector<uint32_t> changed;
  for (size_t r = 0; r * UserRecord::kSize < before.size(); ++r)
    if (before.compare(r * UserRecord::kSize, UserRecord::kSize, after, r * UserRecord::kSize,
                       UserRecord::kSize) != 0)
      changed.push_back(static_cast<uint32_t>(r));
  return changed;
}

struct ScreenImage {
  std::vector<std::string> text, attributes;
  bool operator==(const ScreenImage&) const = default;
};

ScreenImage ImageOf(const Screen& screen) {
  ScreenImage image;
  for (int row = 1; row <= Screen::kRows; ++row) {
    image.text.push_back(screen.RowBytes(row));
    image.attributes.push_back(screen.RowAttributes(row));
  }
  return image;
}

// A display that keeps the screen at every frame it shows during the walk and says a frame is
// due when `due` says so (given the number of questions so far, from 1).
class FramesDisplay : public Display {
 public:
  FramesDisplay(const Screen& screen, std::function<bool(int)> due)
      : screen_(screen), due_(std::move(due)) {}
  void Refresh(bool force) override {
    if (!force) frames.push_back({asked_, ImageOf(screen_)});
  }
  bool FrameDue() const override { return due_(++asked_); }
  void Suspend() override {}
  void Resume() override {}
  void Finish() override {}
  std::vector<std::pair<int, ScreenImage>> frames;  // the question it answered, the screen

 private:
  const Screen& screen_;
  std::function<bool(int)> due_;
  mutable int asked_ = 0;
};

TEST(WalkInBlocks, RecordsAcrossBlockBoundariesChangeAsBeforeWithOneReadPerBlock) {
  const std::vector<uint32_t> selected = {0, kBlock - 1, kBlock, 2 * kBlock + 3};
  const uint32_t count = 2 * kBlock + 4;
  FakePlatform fake;
  Board board;
  board.users = UsersWithSelections(count, selected) + "frag";
  InstallBoard(fake, board);
  fake.environment.tail = "20:10:50";
  FaultInjectingFileSystem counting(fake.host_files.get());
  fake.files = &counting;
  ASSERT_EQ(RunProgram(fake.Get()), 0);

  const std::string after = fake.ReadFile(kUsersFile);
  ASSERT_EQ(after.size(), board.users.size());
  EXPECT_EQ(ChangedRecords(board.users, after), selected);
  EXPECT_EQ(after.substr(after.size() - 4), "frag");
  int users_reads = 0;
  for (const std::string& line : counting.log())
    if (line.rfind("ReadAt", 0) == 0 && line.find("USERS") != std::string::npos) ++users_reads;
  // Three blocks, and each selected record read again under its lock.
  EXPECT_EQ(users_reads, 3 + static_cast<int>(selected.size()));
}

// USERS reached through a file whose reads that reach into record `bad` fail or come back short.
class TroubledUsers : public ForwardingFileSystem {
 public:
  enum class Trouble { kLockedRange, kBadSector, kCutShort };
  TroubledUsers(FileSystem& inner, Trouble trouble, uint32_t bad, int failures)
      : ForwardingFileSystem(inner), trouble_(trouble), bad_(bad), failures_(failures) {}
  DosError Open(std::string_view dos_path, OpenMode mode, Access access,
                std::unique_ptr<File>* file) override {
    DosError error = inner().Open(dos_path, mode, access, file);
    if (!error && dos_path.find("USERS") != std::string_view::npos)
      *file = std::make_unique<Troubled>(std::move(*file), *this);
    return error;
  }
  int reads_refused = 0;

 private:
  class Troubled : public ForwardingFile {
   public:
    Troubled(std::unique_ptr<File> file, TroubledUsers& owner)
        : ForwardingFile(std::move(file)), owner_(owner) {}
    DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
      const uint64_t bad = static_cast<uint64_t>(owner_.bad_) * UserRecord::kSize;
      const bool reaches = offset < bad + UserRecord::kSize && offset + n > bad;
      if (!reaches) return inner().ReadAt(offset, buffer, n, got);
      switch (owner_.trouble_) {
        case Trouble::kLockedRange:  // another client holds the record, for a while
          if (owner_.failures_ == 0) return inner().ReadAt(offset, buffer, n, got);
          --owner_.failures_;
          ++owner_.reads_refused;
          return DosError::Of(dos::kPermissionDenied);
        case Trouble::kBadSector:
          ++owner_.reads_refused;
          return DosError::Of(dos::kDeviceIoError);
        case Trouble::kCutShort:  // the file ends where the bad record begins
          if (offset >= bad) {
            *got = 0;
            return DosError::Ok();
          }
          return inner().ReadAt(offset, buffer, static_cast<size_t>(bad - offset), got);
      }
      return DosError::Ok();
    }

   private:
    TroubledUsers& owner_;
  };
  Trouble trouble_;
  uint32_t bad_;
  int failures_;
};

TEST(WalkInBlocks, ATroubledBlockIsReadRecordByRecordWithTheErrorAtItsRecord) {
  using Trouble = TroubledUsers::Trouble;
  struct Case {
    const char* name;
    Trouble trouble;
    int failures;
    int exit_code;
    std::vector<uint32_t> changed;
  };
  // Record 7 is the troubled one; records 2 and 12 are selected, one on each side of it.
  const std::vector<Case> cases = {
      // The block read and two record reads are refused, then the record is read: the pass
      // goes on and completes.
      {"locked range", Trouble::kLockedRange, 3, 0, {2, 12}},
      {"bad sector", Trouble::kBadSector, 0, dos::kDeviceIoError, {2}},
      {"cut short", Trouble::kCutShort, 0, dos::kInputPastEnd, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    Board board;
    board.users = UsersWithSelections(16, {2, 12});
    InstallBoard(fake, board);
    fake.environment.tail = "20:10:50";
    TroubledUsers troubled(*fake.host_files, c.trouble, 7, c.failures);
    fake.files = &troubled;
    EXPECT_EQ(RunProgram(fake.Get()), c.exit_code);
    EXPECT_EQ(ChangedRecords(board.users, fake.ReadFile(kUsersFile)), c.changed);
    const std::string bulletin = fake.ReadFile("Zelmor.BLT");
    EXPECT_NE(bulletin.find("USER 2"), std::string::npos);
    EXPECT_EQ(bulletin.find("USER 12") != std::string::npos, c.exit_code == 0);
  }
}

// One whole run of a small board, with operation n failing (0: none), the display given.
struct Outcome {
  int exit_code;
  ScreenImage screen;
  std::string users, bulletin;
  int faults;
};

Outcome RunFailingAt(int n, Display* display) {
  FakePlatform fake;
  Board board;
  board.users = UsersWithSelections(6, {1, 4}) + "frag";
  board.options.flags1 = kNotices | kCountReset;
  InstallBoard(fake, board);
  fake.environment.tail = "20:10:50";
  FaultInjectingFileSystem faulty(fake.host_files.get());
  if (n > 0) faulty.FailAt(n, n % 2 ? dos::kDeviceIoError : dos::kPermissionDenied);
  fake.files = &faulty;
  Platform platform = fake.Get();
  if (display != nullptr) platform.display = display;
  Outcome outcome;
  outcome.exit_code = RunProgram(platform);
  outcome.screen = ImageOf(fake.screen);
  outcome.users = fake.ReadFile(kUsersFile);
  outcome.bulletin = fake.Exists("Zelmor.BLT") ? fake.ReadFile("Zelmor.BLT") : "";
  outcome.faults = faulty.faults();
  return outcome;
}

// A display that never has a frame due during the walk, as without a terminal.
class NeverDueDisplay : public Display {
 public:
  void Refresh(bool) override {}
  bool FrameDue() const override { return false; }
  void Suspend() override {}
  void Resume() override {}
  void Finish() override {}
};

TEST(WalkScreen, FieldsDrawnOnlyWhenSeenLeaveEveryErrorsScreenAsDrawingEachRecordDoes) {
  // Fail operation 1, 2, 3, ... until no fault fires: a run that draws every record's fields at
  // once and one whose display never has a frame due end alike, the screen under and around
  // every ErrorBox included.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    const Outcome eager = RunFailingAt(n, nullptr);  // the fake display: every frame is due
    NeverDueDisplay never;
    const Outcome deferred = RunFailingAt(n, &never);
    EXPECT_EQ(deferred.exit_code, eager.exit_code);
    EXPECT_EQ(deferred.screen, eager.screen);
    EXPECT_EQ(deferred.users, eager.users);
    EXPECT_EQ(deferred.bulletin, eager.bulletin);
    if (eager.faults == 0) break;
    ASSERT_LT(n, 2000);
  }
}

TEST(WalkScreen, AFrameShowsTheFieldsOfTheRecordJustVisited) {
  // The same walk twice: every frame due, and every third. Each frame of the second is the
  // frame the first showed after the same visit (a changed record, or a run of records no rule
  // selects).
  FakePlatform fake_all, fake_some;
  FramesDisplay all(fake_all.screen, [](int) { return true; });
  FramesDisplay some(fake_some.screen, [](int asked) { return asked % 3 == 0; });
  for (auto [fake, display] : {std::pair{&fake_all, &all}, std::pair{&fake_some, &some}}) {
    Board board;
    board.users = UsersWithSelections(10, {1, 3, 4, 8});
    InstallBoard(*fake, board);
    fake->environment.tail = "20:10:50";
    Platform platform = fake->Get();
    platform.display = display;
    ASSERT_EQ(RunProgram(platform), 0);
  }
  ASSERT_EQ(all.frames.size(), 8u);  // 0, 1, 2, 3, 4, 5 to 7, 8, 9
  ASSERT_EQ(some.frames.size(), 2u);
  for (const auto& [asked, image] : some.frames) {
    SCOPED_TRACE(asked);
    EXPECT_EQ(image, all.frames[static_cast<size_t>(asked - 1)].second);
  }
}

}  // namespace
}  // namespace zelmor::testing

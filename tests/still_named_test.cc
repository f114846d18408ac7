// The still-named check over a watch of the path's names: the name is looked up at the first
// check and after each change the watch saw, never otherwise; a file the open handle shows as
// gone is 53 at once; a change whose look-up failed is looked at again.
#include "host/still_named.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelmor::testing {
namespace {

class FakeWatch : public NameWatch {
 public:
  bool Watching() override { return watching; }
  bool TakeChange() override {
    const bool was = changed;
    changed = false;
    return was;
  }
  void GiveBackChange() override { changed = true; }

  bool watching = true;
  bool changed = false;
};

struct Probe {
  OpenFileState state;
  DosError name_error;  // what the look-up by name answers
  int look_ups = 0;
};

DosError CheckWith(StillNamedCheck& check, Probe& probe, uint64_t* length) {
  return check.Check(
      [&](OpenFileState* state) {
        *state = probe.state;
        return DosError::Ok();
      },
      [&] {
        ++probe.look_ups;
        return probe.name_error;
      },
      length);
}

TEST(StillNamedCheck, TheNameIsLookedUpFirstAndThenOnlyAfterAChange) {
  auto owned = std::make_unique<FakeWatch>();
  FakeWatch* watch = owned.get();
  StillNamedCheck check(std::move(owned));
  Probe probe;
  probe.state.length = 4000;
  uint64_t length = 0;

  EXPECT_FALSE(CheckWith(check, probe, &length));
  EXPECT_EQ(probe.look_ups, 1);  // the change before the watch was set is looked for
  EXPECT_EQ(length, 4000u);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(CheckWith(check, probe, &length));
  EXPECT_EQ(probe.look_ups, 1);

  // A change elsewhere on the path: one look-up, which finds the name still right.
  watch->changed = true;
  EXPECT_FALSE(CheckWith(check, probe, &length));
  EXPECT_FALSE(CheckWith(check, probe, &length));
  EXPECT_EQ(probe.look_ups, 2);

  // Another file renamed over the name.
  watch->changed = true;
  probe.name_error = DosError{dos::kFileNotFound, 0, "another file has the open file's name", {}};
  EXPECT_EQ(CheckWith(check, probe, &length).code, dos::kFileNotFound);
}

TEST(StillNamedCheck, ALookUpThatFailsLeavesTheChangeToTheNextCheck) {
  auto owned = std::make_unique<FakeWatch>();
  FakeWatch* watch = owned.get();
  StillNamedCheck check(std::move(owned));
  Probe probe;
  uint64_t length = 0;
  ASSERT_FALSE(CheckWith(check, probe, &length));

  watch->changed = true;
  probe.name_error = DosError{dos::kPermissionDenied, 0, "held", {}};  // a retry may mend it
  EXPECT_EQ(CheckWith(check, probe, &length).code, dos::kPermissionDenied);
  probe.name_error = DosError{dos::kFileNotFound, 0, "the open file's name is gone", {}};
  EXPECT_EQ(CheckWith(check, probe, &length).code, dos::kFileNotFound);
  EXPECT_EQ(probe.look_ups, 3);
}

TEST(StillNamedCheck, WithoutAWatchEveryCheckLooksTheNameUp) {
  struct Case {
    const char* what;
    bool have_watch;
    bool watching;
  } cases[] = {{"no watch", false, false}, {"a watch that stopped", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<FakeWatch> watch;
    if (c.have_watch) {
      watch = std::make_unique<FakeWatch>();
      watch->watching = c.watching;
    }
    StillNamedCheck check(std::move(watch));
    Probe probe;
    uint64_t length = 0;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(CheckWith(check, probe, &length));
    EXPECT_EQ(probe.look_ups, 3);
  }
}

TEST(StillNamedCheck, AFileTheHandleShowsGoneIs53WithoutALookUp) {
  StillNamedCheck check(std::make_unique<FakeWatch>());
  Probe probe;
  uint64_t length = 0;
  ASSERT_FALSE(CheckWith(check, probe, &length));
  probe.state.gone = true;
  probe.state.length = 800;
  EXPECT_EQ(CheckWith(check, probe, &length).code, dos::kFileNotFound);
  EXPECT_EQ(length, 800u);
  EXPECT_EQ(probe.look_ups, 1);
}

}  // namespace
}  // namespace zelmor::testing

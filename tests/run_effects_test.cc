// RunEffects as a journal or a report would use it: a decorator of the real run's effects sees
// every outcome of the pass in the documented order, each record's bytes before and after its
// write-back, and the exit code, and the run it decorates does exactly what it does alone.
#include "enforce/run_effects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "package_fixture.h"
#include "run/enforcing_effects.h"
#include "run/run_sequence.h"

namespace zelmor::testing {
namespace {

// Forwards every call to the real effects and notes its name (and what a journal would keep).
class NotingEffects : public RunEffects {
 public:
  struct Write {
    uint64_t offset;
    UserRecord before, after;
  };

  NotingEffects() { real_.ReportNoticesTo(*this); }

  ErrorHandlerFn ErrorHandler() const override { return real_.ErrorHandler(); }
  void ShowStartUp(Run& run) override { Note("ShowStartUp"), real_.ShowStartUp(run); }
  void LeaveUsage(Run& run) override { Note("LeaveUsage"), real_.LeaveUsage(run); }
  void OptionsRead(Run& run, const PassFlags& flags) override {
    Note("OptionsRead"), real_.OptionsRead(run, flags);
  }
  void RunConfigRead(Run& run) override { Note("RunConfigRead"), real_.RunConfigRead(run); }
  void RulesRead(Run& run, const RuleList& rules, const RuleFields& fields) override {
    Note("RulesRead"), real_.RulesRead(run, rules, fields);
  }
  void OpenFiles(Run& run, const std::string& users_path) override {
    Note("OpenFiles"), real_.OpenFiles(run, users_path);
  }
  void BeginWalk(Run& run, const PassState& pass) override {
    Note("BeginWalk"), real_.BeginWalk(run, pass);
  }
  void ShowRecord(Run& run, const UserRecord& record) override {
    Note("ShowRecord"), real_.ShowRecord(run, record);
  }
  bool LockRecord(Run& run, uint64_t offset) override {
    Note("LockRecord");
    return real_.LockRecord(run, offset);
  }
  void ShowRule(Run& run, size_t k, uint8_t level) override {
    Note("ShowRule " + std::to_string(k)), real_.ShowRule(run, k, level);
  }
  void ReportSelection(Run& run, const Selection& s) override {
    Note("ReportSelection " + std::to_string(s.r) + " rule " + std::to_string(s.k));
    real_.ReportSelection(run, s);
  }
  void CapExceeded(Run& run, const PassCap& cap) override {
    Note("CapExceeded"), real_.CapExceeded(run, cap);
  }
  void StopAtBadLevel(Run& run, const Selection& s) override {
    Note("StopAtBadLevel"), real_.StopAtBadLevel(run, s);
  }
  void WriteRecord(Run& run, uint64_t offset, const UserRecord& before,
                   const UserRecord& after) override {
    Note("WriteRecord"), writes.push_back({offset, before, after});
    real_.WriteRecord(run, offset, before, after);
  }
  void QueueNotice(Run& run, const UserRecord& record) override {
    Note("QueueNotice"), real_.QueueNotice(run, record);
  }
  void ReleaseRecord(Run& run, uint64_t offset) override {
    Note("ReleaseRecord"), real_.ReleaseRecord(run, offset);
  }
  void EndVisit(Run& run, const PassState& pass) override {
    Note("EndVisit"), real_.EndVisit(run, pass);
  }
  int EndPass(Run& run, const PassState& pass) override {
    Note("EndPass");
    return real_.EndPass(run, pass);
  }
  void NoticeResult(Run& run, const std::string& name, NoticeOutcome outcome) override {
    Note("NoticeResult " + name + (outcome == NoticeOutcome::kPosted ? " posted" : " not posted"));
    real_.NoticeResult(run, name, outcome);
  }
  void RunEnded(Run& run, int exit_code) override {
    Note("RunEnded " + std::to_string(exit_code)), real_.RunEnded(run, exit_code);
  }

  std::vector<std::string> calls;
  std::vector<Write> writes;

 private:
  void Note(std::string call) { calls.push_back(std::move(call)); }
  EnforcingEffects real_;
};

// BOB (level 21) is selected by no rule; ANN (level 20, 60 downloads) by the first, and then,
// as it changed her, by the second.
Board TwoRuleBoard() {
  Board board;
  board.users = UserRecordBytes("ANN", 20, 1, 60, 1) + UserRecordBytes("BOB", 21, 2, 70, 2);
  board.options.flags1 = 0x08;  // notices
  return board;
}

TEST(RunEffects, ADecoratorSeesThePassInItsOrderAndChangesNothing) {
  FakePlatform alone, decorated;
  for (FakePlatform* fake : {&alone, &decorated}) {
    InstallBoard(*fake, TwoRuleBoard());
    fake->WriteFile("QUORVAN/RULES.TXT", "20:10:50\r\n10:5:50\r\n");
    fake->environment.tail = "@RULES.TXT";
  }
  ASSERT_EQ(RunProgram(alone.Get()), 0);
  NotingEffects effects;
  ASSERT_EQ(RunWithEffects(decorated.Get(), effects), 0);

  EXPECT_EQ(
      effects.calls,
      (std::vector<std::string>{
          "ShowStartUp", "OptionsRead", "RunConfigRead", "RulesRead", "OpenFiles", "BeginWalk",
          // ANN: both rules select her in turn.
          "LockRecord", "ShowRecord", "ShowRule 0", "ReportSelection 0 rule 0", "WriteRecord",
          "QueueNotice", "ShowRule 1", "ReportSelection 0 rule 1", "WriteRecord", "QueueNotice",
          "ReleaseRecord", "EndVisit",
          // BOB: no rule selects him; the pane shows the last rule alone.
          "ShowRecord", "ShowRule 1", "EndVisit", "EndPass",
          // Both of ANN's notices, from within EndPass.
          "NoticeResult ANN posted", "NoticeResult ANN posted", "RunEnded 0"}));
  ASSERT_EQ(effects.writes.size(), 2u);
  EXPECT_EQ(effects.writes[0].offset, 0u);
  EXPECT_EQ(effects.writes[0].before.SecurityLevel(), 20);
  EXPECT_EQ(effects.writes[0].after.SecurityLevel(), 10);
  EXPECT_EQ(effects.writes[1].before, effects.writes[0].after);
  EXPECT_EQ(effects.writes[1].after.SecurityLevel(), 5);

  ASSERT_TRUE(decorated.Exists("Zelmor.BLT"));  // in the current directory
  for (const char* file : {kUsersFile, "Zelmor.BLT"})
    EXPECT_EQ(decorated.ReadFile(file), alone.ReadFile(file)) << file;
  EXPECT_EQ(decorated.programs.runs.size(), 2u);
  EXPECT_EQ(decorated.programs.runs, alone.programs.runs);
  EXPECT_EQ(decorated.screen.RowText(1), alone.screen.RowText(1));
}

}  // namespace
}  // namespace zelmor::testing

// The journal of a real run, as a decorator of its effects: every call goes on to the effects
// it wraps, and the journal records each record's bytes before its write-back is made, each
// notice once it is posted, how far the walk got at each flush, and the exit code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "enforce/forwarding_effects.h"
#include "journal/journal_writer.h"

namespace zelmor {

class JournalingEffects : public ForwardingEffects {
 public:
  explicit JournalingEffects(RunEffects& inner) : ForwardingEffects(inner) {}

  void OpenFiles(Run& run, const std::string& users_path) override;
  void BeginWalk(Run& run, const PassState& pass) override;
  void ReportSelection(Run& run, const Selection& selection) override;
  void WriteRecord(Run& run, uint64_t offset, const UserRecord& before,
                   const UserRecord& after) override;
  void EndVisit(Run& run, const PassState& pass) override;
  int EndPass(Run& run, const PassState& pass) override;
  void NoticeResult(Run& run, const std::string& name, NoticeOutcome outcome) override;
  void RunEnded(Run& run, int exit_code) override;

 private:
  std::string users_path_;
  std::unique_ptr<JournalWriter> journal_;
  uint32_t rule_ = 0;        // the rule (from 1) of the selection being written
  bool notices_ = false;     // each change has its notice, in the order of the changes
  bool pass_ended_ = false;  // EndPass returned: the run ends with the pass's own code
  // Per change, whether its name may be posted. The notices are told refused names first,
  // then each posting in turn, both in the order of the changes, so each kind's next change
  // is the one told of.
  std::vector<bool> may_post_;
  size_t next_refused_ = 0, next_posted_ = 0;
};

}  // namespace zelmor

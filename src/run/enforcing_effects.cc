// The real run's effects: each call hands its outcome to the procedure that makes it (the USERS
// file, the bulletin, the notices, the progress pane, the screens).
#include "run/enforcing_effects.h"

#include "config/catalog.h"
#include "enforce/bulletin.h"
#include "enforce/pcboard_files.h"
#include "enforce/progress_pane.h"
#include "errors/error_handler.h"
#include "foundation/guard.h"
#include "run/command_line.h"
#include "support/probes.h"
#include "support/tones.h"

namespace zelmor {

namespace {

[[noreturn]] void StopNoSharing(Run& run) {
  Screen& screen = run.screen;
  screen.SetColor(15, 0);
  screen.Clear();
  CloseAllFiles(run);
  SoundTone(run, 1000, 1);
  screen.Print("DOS Share / Novell not detected.  See Quorvan.doc for information.", true);
  EndRun(0, Stop::kNoSharing);
}

}  // namespace

ErrorHandlerFn EnforcingEffects::ErrorHandler() const { return &zelmor::ErrorHandler; }

void EnforcingEffects::ShowStartUp(Run& run) {
  Screen& screen = run.screen;
  screen.SetColor(0, 0);
  screen.Clear();
  screen.Locate(1, 1);
  screen.SetColor(15, 0);
  screen.Print("Initalizing...", true);

  // Both are always asked.
  const bool share = DetectShare(run);
  const bool network = DetectNovellShell(run);
  if (!share && !network && !run.no_share_check) StopNoSharing(run);

  run.toolkit.ResetMenuTables();
  run.toolkit.ResetPaneTables();

  if (CommandTail(run).empty()) {
    ShowMouseCursor(run);  // "Initalizing..." stays on row 1
  } else {
    screen.SetColor(15, 0);
    screen.Clear();
  }
}

void EnforcingEffects::LeaveUsage(Run& run) {
  // The usage pane is not closed: clearing the screen removes it.
  run.screen.SetColor(15, 0);
  run.screen.Clear();
}

void EnforcingEffects::OptionsRead(Run&, const PassFlags& flags) {
  notices_enabled_ = flags.notices;
}

void EnforcingEffects::CapExceeded(Run& run, const PassCap& cap) {
  const std::string line =
      cap.valid ? "Zelmor: the pass would change " + std::to_string(cap.would_change) +
                      " records, more than ZELMOR_MAX_CHANGES=" + cap.setting + " allows (" +
                      cap.LimitText() + "); no record was changed."
                : "Zelmor: ZELMOR_MAX_CHANGES=" + cap.setting +
                      " is neither a number of records nor a percentage (such as 5%); no record "
                      "was changed.";
  if (run.platform.diagnostic) run.platform.diagnostic(line);
  run.screen.SetColor(15, 0);
  run.screen.Clear();
  run.screen.Print(ReadCatalogText(run, 102), true);
  run.screen.Print(cap.valid ? "  " + std::to_string(cap.would_change) +
                                   " records would change, more than the cap of " +
                                   std::to_string(cap.limit) + "; none was changed."
                             : "  ZELMOR_MAX_CHANGES is not a number; no record was changed.",
                   true);
  CloseAllFiles(run);
  EndRun(strict_exit::kCapRefused, Stop::kCapRefused);
}

void EnforcingEffects::OpenFiles(Run& run, const std::string& users_path) {
  OpenUsersFile(run, users_path);
  OpenReportBulletin(run);
  notice_list_ = std::make_unique<NoticeList>(run);
  if (notices_enabled_) PrepareNoticeList(run, *notice_list_);
}

void EnforcingEffects::BeginWalk(Run& run, const PassState& pass) {
  OpenProgressPane(run, pass.record_count, pass.rules.size(), pass.flags.notices);
  std::vector<std::string> rule_progress_texts;
  for (const DowngradeRule& rule : pass.rules)
    rule_progress_texts.push_back(RuleProgressText(run, rule.sec_text));
  progress_ = std::make_unique<WalkProgress>(run, std::move(rule_progress_texts));
}

void EnforcingEffects::ShowRecord(Run&, const UserRecord& record) {
  progress_->Record(record.UserNameView(), record.DownloadCount());
}

bool EnforcingEffects::LockRecord(Run& run, uint64_t offset) {
  LockUserRecord(run, offset);
  return true;
}

void EnforcingEffects::ShowRule(Run&, size_t k, uint8_t security_level) {
  progress_->Rule(k, security_level);
}

void EnforcingEffects::ReportSelection(Run& run, const Selection& selection) {
  // Before the line about the user: the change must be able to reach the file.
  const uint64_t end = UserRecordOffset(selection.r) + UserRecord::kSize;
  CheckUsersFile(run, end);
  // The write-back that follows the line takes this check as its own, unless the line met an
  // error (a retry may have waited long enough for the file to be replaced).
  checked_end_ = end;
  errors_at_check_ = run.errors_raised;
  WriteBulletinLine(run, selection.as_read, selection.rule.new_sec);
}

void EnforcingEffects::StopAtBadLevel(Run& run, const Selection&) {
  // A new level outside 0 to 255 cannot be stored in the level byte: an invalid argument,
  // which the error handler ends the run with.
  RaiseFatal(run, DosError::Of(dos::kIllegalFunctionCall));
}

void EnforcingEffects::WriteRecord(Run& run, uint64_t offset, const UserRecord&,
                                   const UserRecord& after) {
  const bool checked =
      checked_end_ == offset + UserRecord::kSize && errors_at_check_ == run.errors_raised;
  checked_end_ = 0;
  WriteUserRecord(run, offset, after, checked);
  // A record that one visit changes under two rules counts once.
  if (offset != last_written_) ++run.tally.changed;
  last_written_ = offset;
}

void EnforcingEffects::QueueNotice(Run& run, const UserRecord& record) {
  AddNotice(run, record.UserName());
  ++run.tally.notices_queued;
}

void EnforcingEffects::ReleaseRecord(Run& run, uint64_t offset) { UnlockUserRecord(run, offset); }

void EnforcingEffects::EndVisit(Run& run, const PassState& pass) {
  progress_->Downgraded(pass.downgraded_count);
  // A refresh that shows no frame does nothing; one that does sees every field written.
  if (!run.platform.display->FrameDue()) return;
  progress_->Flush(run);
  run.platform.display->Refresh(false);
}

int EnforcingEffects::EndPass(Run& run, const PassState& pass) {
  EndWalkProgress(run);
  // No summary and no notice for changes that went into a file nobody reads any more.
  CheckUsersFile(run);
  if (pass.downgraded_count > 0) {
    WriteBulletinSummary(run, pass.downgraded_count);
    ShowFinalCount(run, pass.downgraded_count);
    if (pass.flags.notices) {
      PostNotices(run, *notice_list_, [&](const std::string& name, NoticeOutcome outcome) {
        if (outcome != NoticeOutcome::kProgramMissing) ++run.tally.notices_done;
        notices_reported_to_->NoticeResult(run, name, outcome);
      });
    }
  }
  // And the final screen says the pass is complete only of a file that is still there.
  CheckUsersFile(run);
  run.toolkit.ClosePane(kProgressPane);
  run.screen.SetColor(15, 0);
  run.screen.Clear();
  run.screen.Print(ReadCatalogText(run, 102), true);
  run.screen.Print(std::string(7, ' ') + ReadCatalogText(run, 118), true);
  return 0;
}

void EnforcingEffects::EndWalkProgress(Run& run) {
  if (progress_ == nullptr) return;
  progress_->Flush(run);
  progress_.reset();
}

void EnforcingEffects::RunEnded(Run& run, int) {
  EndWalkProgress(run);
  // Deletes the guard's companion while still holding it, before the files are closed.
  notice_list_.reset();
}

}  // namespace zelmor

// The pass in its order of steps, the visit of one record under the record lock, and the
// final screen.
#include "enforce/enforcement_pass.h"

#include "config/catalog.h"
#include "config/options.h"
#include "config/run_config.h"
#include "enforce/bulletin.h"
#include "enforce/notices.h"
#include "enforce/pcboard_files.h"
#include "enforce/progress_pane.h"
#include "errors/guard.h"
#include "errors/retry_window.h"
#include "platform/cp437.h"
#include "support/tones.h"

namespace zelmor {

namespace {

// A new level outside 0 to 255 cannot be stored in the level byte: an invalid argument.
void CheckNewSec(Run& run, const DowngradeRule& rule) {
  Guard(run, [&] {
    return NewSecFitsLevel(rule) ? DosError::Ok() : DosError::Of(dos::kIllegalFunctionCall);
  });
}

// The journal's header: what the pass was asked and what it walks.
JournalHeader PassJournalHeader(Run& run, const PassState& pass, const std::string& users_path) {
  JournalHeader header;
  header.argument = Cp437TextToUtf8(run.platform.environment->CommandTail());
  for (const DowngradeRule& rule : pass.rules) {
    header.rules.push_back({Cp437TextToUtf8(rule.sec_text), Cp437TextToUtf8(rule.new_sec_text),
                            Cp437TextToUtf8(rule.max_downloads_text)});
  }
  header.users = Cp437TextToUtf8(users_path);
  run.platform.files->Resolve(users_path, &header.users_host);
  header.length = FileLength(run, handle::kUsersFile);
  header.records = pass.record_count;
  header.notices = pass.notices_enabled;
  header.count_reset = pass.count_reset_enabled;
  return header;
}

[[noreturn]] void ShowFinalScreen(Run& run) {
  run.toolkit.ClosePane(kProgressPane);
  run.screen.SetColor(15, 0);
  run.screen.Clear();
  run.screen.Print(ReadCatalogText(run, 102), true);
  run.screen.Print(std::string(7, ' ') + ReadCatalogText(run, 118), true);
  CloseAllFiles(run);
  EndRun(0);
}

}  // namespace

void VisitRecord(Run& run, PassState& pass, uint32_t r) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  if (pass.rule_progress_texts.size() != pass.rules.size()) {
    pass.rule_progress_texts.clear();
    for (const DowngradeRule& rule : pass.rules)
      pass.rule_progress_texts.push_back(RuleProgressText(run, rule.sec_text));
  }
  const uint64_t offset = UserRecordOffset(r);
  UserRecord record = ReadUserRecord(run, offset);
  // A record no rule selects is never written, so it is tested without the lock. One that a
  // rule would select is locked and read again: the fresh contents decide, so a change another
  // node made meanwhile is not lost. A stop leaves the lock to the close of the file.
  const bool locked = AnyRuleSelects(pass.rules, record);
  if (locked) {
    LockUserRecord(run, offset);
    record = ReadUserRecord(run, offset);
  }
  ShowRecordProgress(run, record.UserNameView(), record.DownloadCount());
  if (!locked) {
    // No rule selects the record, so nothing comes between one rule's texts on the pane and the
    // next rule's, and each fills the same cells: the last rule's texts are what the pane holds
    // by the next refresh or file operation, and they are all it gets.
    if (!pass.rules.empty())
      ShowPreparedRuleProgress(run, pass.rule_progress_texts.back(), record.SecurityLevel());
  } else {
    const UserRecord as_read = record;
    for (size_t i = 0; i < pass.rules.size(); ++i) {
      const DowngradeRule& rule = pass.rules[i];
      ShowPreparedRuleProgress(run, pass.rule_progress_texts[i], record.SecurityLevel());
      if (!RuleSelects(rule, record)) continue;
      WriteBulletinLine(run, as_read, rule.new_sec);
      CheckNewSec(run, rule);
      const UserRecord prior = record;
      ApplyRule(rule, pass.count_reset_enabled, record);
      if (pass.journal != nullptr)
        pass.journal->Change(r, static_cast<uint32_t>(i + 1), prior.bytes, record.bytes);
      WriteUserRecord(run, offset, record);
      ++pass.downgraded_count;
      if (pass.notices_enabled) AddNotice(run, record.UserName());
    }
    UnlockUserRecord(run, offset);
  }
  if (pass.journal != nullptr) pass.journal->Walked(r + 1);
  ShowDowngradedCount(run, pass.downgraded_count);
  run.platform.display->Refresh(false);
}

void EnforcementPass(Run& run, const std::string& field1, const std::string& field2,
                     const std::string& field3) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  run.Arm(HandlerInstance::kEnforcement);
  HideMouseCursor(run);

  PassState pass;
  const PassFlags flags = LoadOptions(run);
  pass.notices_enabled = flags.notices;
  pass.count_reset_enabled = flags.count_reset;
  OpenCatalog(run);
  ReadRunConfig(run);
  pass.rules = ReadRuleList(run, field1, field2, field3);

  const std::string users_path = LocateUsersFile(run);
  OpenUsersFile(run, users_path);
  OpenReportBulletin(run);
  NoticeList notice_list(run);
  if (pass.notices_enabled) PrepareNoticeList(run, notice_list);

  pass.record_count = UsersRecordCount(run);
  pass.downgraded_count = 0;
  // Made at the first change; every stop from here on is recorded as its outcome.
  JournalWriter journal(run, PassJournalHeader(run, pass, users_path));
  pass.journal = &journal;
  try {
    OpenProgressPane(run, pass.record_count, pass.rules.size(), pass.notices_enabled);

    for (uint32_t r = 0; r < pass.record_count; ++r) VisitRecord(run, pass, r);
    journal.Flush();

    if (pass.downgraded_count > 0) {
      WriteBulletinSummary(run, pass.downgraded_count);
      ShowFinalCount(run, pass.downgraded_count);
      if (pass.notices_enabled)
        PostNotices(run, notice_list, [&](uint32_t number, bool posted) {
          journal.Notice(number, posted);
        });
    }
    ShowFinalScreen(run);
  } catch (const RunEnd& end) {
    const int16_t retries = run.retry_count[static_cast<int>(HandlerInstance::kEnforcement)];
    journal.End(JournalEnd{end.exit_code, 0, retries, retries >= kRetryLimit});
    throw;
  }
}

}  // namespace zelmor

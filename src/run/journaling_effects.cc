#include "run/journaling_effects.h"

#include <algorithm>

#include "enforce/notices.h"
#include "enforce/pcboard_files.h"
#include "errors/retry_window.h"
#include "foundation/guard.h"
#include "journal/journal_reader.h"
#include "run/command_line.h"
#include "support/strings.h"
#include "text/cp437.h"

namespace zelmor {

namespace {

// A pass stopped in its notices left users moved but untold: the next pass says so, of the
// newest pass's journal, so that nobody forgets to post them.
void TellNoticesPending(Run& run) {
  if (!run.platform.diagnostic || run.platform.journal_folders == nullptr) return;
  const JournalPlace place = FindJournalPlace(run);
  std::unique_ptr<JournalFolder> folder;
  if (place.keep == 0 || OpenJournalFolder(run, place, false, &folder)) return;
  std::vector<std::string> names;
  if (folder->List(&names)) return;
  std::vector<uint32_t> ids;
  for (const std::string& name : names)
    if (uint32_t id = JournalIdFromName(name)) ids.push_back(id);
  std::sort(ids.rbegin(), ids.rend());
  for (uint32_t id : ids) {
    std::unique_ptr<JournalFile> file;
    JournalContents contents;
    if (folder->Open(JournalFileName(id), false, &file)) continue;
    if (!ReadJournal(*file, &contents) || !contents.has_header) continue;
    if (contents.header.kind != "pass") continue;
    if (!contents.header.notices) return;
    const size_t pending = static_cast<size_t>(std::count(
        contents.notice.begin(), contents.notice.end(), JournalContents::kNoticePending));
    if (pending > 0 && !folder->HeldElsewhere(JournalFileName(id))) {
      run.platform.diagnostic("Zelmor: journal " + std::to_string(id) + " has " +
                              std::to_string(pending) + (pending == 1 ? " notice" : " notices") +
                              " not posted yet; zelmor-journal notices " + std::to_string(id) +
                              " posts them.");
    }
    return;
  }
}

}  // namespace

void JournalingEffects::OpenFiles(Run& run, const std::string& users_path) {
  ForwardingEffects::OpenFiles(run, users_path);
  users_path_ = users_path;
}

void JournalingEffects::BeginWalk(Run& run, const PassState& pass) {
  // The journal's header: what the pass was asked and what it walks. The file itself is made
  // at the first change, so a pass that changes nothing leaves no journal.
  JournalHeader header;
  header.argument = Cp437TextToUtf8(CommandTail(run));
  for (const DowngradeRule& rule : pass.rules) {
    header.rules.push_back({Cp437TextToUtf8(rule.sec_text), Cp437TextToUtf8(rule.new_sec_text),
                            Cp437TextToUtf8(rule.max_downloads_text)});
  }
  header.users = Cp437TextToUtf8(users_path_);
  run.platform.files->Resolve(users_path_, &header.users_host);
  header.length = FileLength(run, handle::kUsersFile);
  header.records = pass.record_count;
  header.notices = notices_ = pass.flags.notices;
  header.count_reset = pass.flags.count_reset;
  TellNoticesPending(run);
  journal_ = std::make_unique<JournalWriter>(run, std::move(header));
  ForwardingEffects::BeginWalk(run, pass);
}

void JournalingEffects::ReportSelection(Run& run, const Selection& selection) {
  rule_ = static_cast<uint32_t>(selection.k + 1);
  ForwardingEffects::ReportSelection(run, selection);
}

void JournalingEffects::WriteRecord(Run& run, uint64_t offset, const UserRecord& before,
                                    const UserRecord& after) {
  // The entry first: a write-back whose entry cannot be written is never made.
  journal_->Change(static_cast<uint32_t>(offset / UserRecord::kSize), rule_, before.bytes,
                   after.bytes);
  if (journal_->started()) run.tally.journal_id = journal_->id();
  if (notices_ && journal_->enabled())
    may_post_.push_back(NameMayBePosted(TrimBlanks(after.UserNameView())));
  ForwardingEffects::WriteRecord(run, offset, before, after);
}

void JournalingEffects::EndVisit(Run& run, const PassState& pass) {
  journal_->Walked(pass.records_visited);
  ForwardingEffects::EndVisit(run, pass);
}

int JournalingEffects::EndPass(Run& run, const PassState& pass) {
  // Every change is on the medium before the first notice goes out.
  if (journal_ != nullptr) journal_->Flush();
  const int exit_code = ForwardingEffects::EndPass(run, pass);
  pass_ended_ = true;
  return exit_code;
}

void JournalingEffects::NoticeResult(Run& run, const std::string& name, NoticeOutcome outcome) {
  if (journal_ != nullptr) {
    // A notice that found no Txt2Msg stays due, for zelmor-journal notices.
    const bool refused = outcome == NoticeOutcome::kNameRefused;
    size_t& next = refused ? next_refused_ : next_posted_;
    while (next < may_post_.size() && may_post_[next] == refused) ++next;
    if (next < may_post_.size()) {
      if (outcome != NoticeOutcome::kProgramMissing)
        journal_->Notice(static_cast<uint32_t>(next + 1), !refused);
      ++next;
    }
  }
  ForwardingEffects::NoticeResult(run, name, outcome);
}

void JournalingEffects::RunEnded(Run& run, int exit_code) {
  if (journal_ != nullptr) {
    const int16_t retries = run.retry_count[static_cast<int>(HandlerInstance::kEnforcement)];
    // The only stop that ends a pass with 0 before its end is the give-up.
    const bool gave_up = exit_code == 0 && !pass_ended_ && retries >= kRetryLimit;
    journal_->End(JournalEnd{exit_code, 0, retries, gave_up});
  }
  ForwardingEffects::RunEnded(run, exit_code);
}

}  // namespace zelmor

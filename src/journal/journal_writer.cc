// The journal writer: the place of the journals, a new journal with the next free id, its
// entries appended whole, the bounded flush and the removal of the oldest journals.
#include "journal/journal_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "foundation/guard.h"
#include "journal/journal_reader.h"
#include "text/ascii.h"
#include "text/cp437.h"

namespace zelmor {

namespace {

// Below this much free space on the journals' file system a pass says so before it starts one.
constexpr uint64_t kLowSpaceBytes = 64ull << 20;
// Bounds the search for a free id in Start: after this many names in a row that already exist, the
// last error goes to Guard.
constexpr int kCreateAttempts = 1000;

// The name is passed with its "=", so a longer variable that merely begins alike does not match.
// The first match in any letter case wins; a variable set to nothing gives an empty string, not
// nullopt.
std::optional<std::string> Variable(Run& run, std::string_view name_with_equals) {
  for (const std::string& entry : run.platform.environment->Entries()) {
    if (entry.size() >= name_with_equals.size() &&
        EqualIgnoringAsciiCase(std::string_view(entry).substr(0, name_with_equals.size()),
                               name_with_equals))
      return entry.substr(name_with_equals.size());
  }
  return std::nullopt;
}

// The text takes 19 characters for a four-digit year, in the form the header's "started" member
// has.
std::string Stamp(const LocalDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace

JournalPlace FindJournalPlace(Run& run) {
  JournalPlace place;
  if (std::optional<std::string> keep = Variable(run, "QUORVAN_JOURNAL_KEEP=")) {
    uint64_t value = 0;
    // At most six digits, so the value stays within 999999 and the cast to 32 bits loses nothing.
    // "25" gives 2 x 10 + 5 = 25; an empty value, "-1" and "1000000" leave place.keep untouched
    // and set keep_problem, which the writer's constructor reports.
    bool digits = !keep->empty() && keep->size() <= 6;
    for (char c : *keep) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      for (char c : *keep) value = value * 10 + static_cast<uint64_t>(c - '0');
      place.keep = static_cast<uint32_t>(value);
    } else {
      place.keep_problem = "QUORVAN_JOURNAL_KEEP=" + Cp437TextToUtf8(*keep) +
                           " is not a number of journals; " + std::to_string(kDefaultJournalsKept) +
                           " are kept";
    }
  }
  std::optional<std::string> folder = Variable(run, "QUORVAN_JOURNAL=");
  // A variable set to nothing counts as not set and leads to the home directory's folder.
  if (folder && !folder->empty()) {
    place.shown = *folder;
    // A host path from the host's own environment is taken as it stands.
    if (folder->front() == '/') {
      place.host = *folder;
      return place;
    }
  } else {
    place.shown = run.home_directory + "JOURNAL";
    place.in_home = true;
  }
  // A failure is kept in the place instead of being reported here: OpenJournalFolder returns it
  // when the folder is wanted. With host emptied, Described shows the given path alone.
  place.error = run.platform.files->Resolve(place.shown, &place.host);
  if (place.error) place.host.clear();
  return place;
}

// The host path is added in brackets when it is known and differs from the given one, so a path
// given as a host path appears once.
std::string JournalPlace::Described() const {
  const std::string given = Cp437TextToUtf8(shown);
  return host.empty() || host == given ? given : given + " (" + host + ")";
}

// This pair of code and errno marks an error whose call member holds the reason as text, which
// JournalTrouble then shows in place of its own wording.
bool IsJournalRefusal(const DosError& error) {
  return error.code == dos::kPathFileAccessError && error.host_errno == EPERM;
}

// A code without a case below gives just its number, such as "error 99".
std::string JournalTrouble(const DosError& error) {
  std::string why;
  if (IsJournalRefusal(error)) {
    why = error.call;
  } else {
    switch (error.code) {
      case dos::kDeviceUnavailable:
        why = "it is on a drive that QUORVAN_DRIVES does not map";
        break;
      case dos::kPathNotFound:
        why = "a folder on its way is missing or is not a folder";
        break;
      case dos::kFileNotFound:
        why = "it is missing";
        break;
      case dos::kPathFileAccessError:
        why = "access to it is refused";
        break;
      case dos::kDiskFull:
        why = "its disk is full";
        break;
      case dos::kBadFileName:
        why = "its name is not one the host can take";
        break;
      case dos::kPermissionDenied:
        why = "another process holds it";
        break;
    }
  }
  const std::string number = "error " + std::to_string(error.code);
  return why.empty() ? number : why + " (" + number + ")";
}

DosError OpenJournalFolder(Run& run, const JournalPlace& place, bool create,
                           std::unique_ptr<JournalFolder>* folder) {
  if (place.error) return place.error;
  if (run.platform.journal_folders == nullptr)
    return DosError{dos::kIllegalFunctionCall, 0, "no journal folders on this host", place.host};
  return run.platform.journal_folders->Open(place.host, create, folder);
}

JournalWriter::JournalWriter(Run& run, JournalHeader header)
    : run_(run), header_(std::move(header)), place_(FindJournalPlace(run)) {
  if (!place_.keep_problem.empty() && run_.platform.diagnostic)
    run_.platform.diagnostic("Zelmor: " + place_.keep_problem + ".");
  // A host whose platform layer keeps no journal folders (not yet written for it) has the pass
  // change records as before, and says so.
  if (place_.keep > 0 && run_.platform.journal_folders == nullptr) {
    place_.keep = 0;
    if (run_.platform.diagnostic)
      run_.platform.diagnostic("Zelmor: this host keeps no journals; no pass can be undone.");
  }
}

JournalWriter::~JournalWriter() = default;

// The lambda returns the error so that Guard decides what follows. failure_told_ is shared with
// Start and End, which keeps a writer to one such message however often a write fails.
void JournalWriter::Append(const std::string& line) {
  Guard(run_, [&] {
    DosError error = file_->Append(line);
    if (error && !failure_told_ && run_.platform.diagnostic) {
      failure_told_ = true;
      run_.platform.diagnostic("Zelmor: the journal " + place_.shown + "\\" +
                               JournalFileName(header_.id) +
                               " could not be written; no record is changed before its entry is "
                               "written.");
    }
    return error;
  });
}

// Runs at the first change. The steps depend on their order: the ids in the folder give the new
// id, the id goes into the header, and the header must be the file's first line, before any change
// is appended.
void JournalWriter::Start() {
  Guard(run_, [&]() -> DosError {
    DosError error = OpenJournalFolder(run_, place_, true, &folder_);
    if (error && !failure_told_ && run_.platform.diagnostic) {
      failure_told_ = true;
      run_.platform.diagnostic("Zelmor: the journal folder " + place_.Described() +
                               " cannot be used: " + JournalTrouble(error) +
                               "; no record is changed without a journal.");
    }
    return error;
  });
  std::vector<std::string> names;
  Guard(run_, [&] { return folder_->List(&names); });
  std::vector<uint32_t> ids;
  for (const std::string& name : names)
    if (uint32_t id = JournalIdFromName(name)) ids.push_back(id);
  // Ascending order puts the highest id last, for the next id, and the oldest first, for the
  // removal below.
  std::sort(ids.begin(), ids.end());

  header_.started = Stamp(run_.platform.clock->LocalTime());
  // Held in 64 bits so that one past the highest 32-bit id does not wrap to 0. Ids 3 and 17 give
  // 18; an empty folder gives 1.
  uint64_t next = ids.empty() ? 1 : static_cast<uint64_t>(ids.back()) + 1;
  Guard(run_, [&]() -> DosError {
    DosError error;
    // Another node may take an id at the same moment: the next one is tried.
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt, ++next) {
      if (next > UINT32_MAX)
        return DosError{dos::kFileAlreadyExists, EEXIST, "create (every id is taken)", place_.host};
      error = folder_->Create(JournalFileName(static_cast<uint32_t>(next)), &file_);
      // Leaving by break skips the loop's ++next, so next is still the id of the file just created
      // when the header takes it.
      if (error.host_errno != EEXIST) break;
    }
    return error;
  });
  header_.id = static_cast<uint32_t>(next);

  uint64_t free_bytes = 0;
  // Free space that cannot be determined is passed over; the warning does not stop the pass.
  if (!folder_->FreeBytes(&free_bytes) && free_bytes < kLowSpaceBytes && run_.platform.diagnostic)
    run_.platform.diagnostic("Zelmor: only " + std::to_string(free_bytes >> 20) +
                             " MB are free for the journals in " + place_.host + ".");

  Append(EncodeHeader(header_));

  // The oldest journals beyond the kept number go; one that a running pass holds stays.
  ids.push_back(header_.id);
  // With ids 3, 5, 9 and the new 10 and three to keep, i = 0 passes (0 + 3 < 4) and 3 goes; i = 1
  // ends the loop. The sum on the left avoids a subtraction that would wrap when fewer journals
  // exist than are kept. The new journal is last, so a keep of at least 1 spares it.
  for (size_t i = 0; i + place_.keep < ids.size(); ++i) {
    const std::string name = JournalFileName(ids[i]);
    if (!folder_->HeldElsewhere(name)) folder_->Remove(name);
  }
}

// Must return before the caller writes the record back, since the entry holds the bytes an undo
// needs. The journal is created here, so a pass that changes nothing leaves none.
void JournalWriter::Change(uint32_t record, uint32_t rule, const RecordBytes& before,
                           const RecordBytes& after) {
  if (!enabled()) return;
  if (file_ == nullptr) Start();
  std::string_view name(reinterpret_cast<const char*>(before.data()), 25);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
  // Numbers start at 1 and rise by one per change, as ReadJournal demands. name is a view into
  // before, and line_ is reused from change to change.
  EncodeChange(++changes_, record, rule, name, before, after, &line_);
  Append(line_);
  if (++unflushed_ >= kFlushEvery) FlushBehind();
}

// seq is the number of a change already appended; ReadJournal refuses a notice for a later one or
// a second notice for the same change.
void JournalWriter::Notice(uint32_t seq, bool posted) {
  if (file_ == nullptr) return;
  Append(EncodeEntry(JournalNotice{seq, posted}));
}

void JournalWriter::Flush() {
  if (file_ == nullptr) return;
  // Progress is appended before the sync so that the sync covers it, and only when it has grown
  // since the last such entry.
  if (walked_ > walked_written_) {
    Append(EncodeEntry(JournalWalked{walked_}));
    walked_written_ = walked_;
  }
  Guard(run_, [&] { return file_->Sync(); });
  unflushed_ = 0;
}

// As Flush, but through SyncBehind. It does not test file_, so a journal must be open, as it is
// when Change calls it.
void JournalWriter::FlushBehind() {
  if (walked_ > walked_written_) {
    Append(EncodeEntry(JournalWalked{walked_}));
    walked_written_ = walked_;
  }
  Guard(run_, [&] { return file_->SyncBehind(); });
  unflushed_ = 0;
}

void JournalWriter::End(const JournalEnd& end) {
  if (file_ == nullptr) return;
  JournalEnd outcome = end;
  // The caller's count is replaced by the writer's own, because ReadJournal refuses an outcome
  // whose count differs from the changes before it.
  outcome.changed = changes_;
  // The run is ending: what cannot be written now is only said.
  DosError error = file_->Append(EncodeEntry(outcome));
  if (!error) error = file_->Sync();
  if (error && !failure_told_ && run_.platform.diagnostic) {
    failure_told_ = true;
    run_.platform.diagnostic("Zelmor: the outcome could not be written to the journal " +
                             JournalFileName(header_.id) + ".");
  }
  // With the file let go, a later Notice, Flush or End returns at once.
  file_.reset();
}

}  // namespace zelmor

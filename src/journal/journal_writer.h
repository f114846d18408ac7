// Writing the journal of one pass (or undo): made at its first change, in the journal folder
// (QUORVAN_JOURNAL, else the home directory's JOURNAL folder); each entry handed to the host
// before the write-back it describes, so a killed pass loses none; a flush to the medium
// started every kFlushEvery changes and waited for at the next one (so at most twice that many
// entries are not yet known to be on the medium, what a power cut can lose), and a whole flush
// before the notices and at the end; the oldest journals beyond the kept number
// (QUORVAN_JOURNAL_KEEP, default 30; 0 keeps none and writes none) removed when a new one is
// made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/run_state.h"
#include "host/journal_folder.h"
#include "journal/journal_format.h"

namespace zelmor {

inline constexpr uint32_t kDefaultJournalsKept = 30;
inline constexpr uint32_t kFlushEvery = 256;

// Where the journals are and how many are kept.
struct JournalPlace {
  std::string shown;  // the folder as the sysop gave it (a DOS or a host path)
  std::string host;   // its host path; empty when it cannot be resolved
  uint32_t keep = kDefaultJournalsKept;
  DosError error;            // why the folder could not be resolved
  std::string keep_problem;  // a QUORVAN_JOURNAL_KEEP that is not a number, described
  bool in_home = false;      // the home directory's JOURNAL folder (QUORVAN_JOURNAL not set)

  // The folder as given and, when it differs, its host path: "C:\QUORVAN\JOURNAL (/srv/...)".
  std::string Described() const;
};
// Reads QUORVAN_JOURNAL and QUORVAN_JOURNAL_KEEP; the home directory must be settled.
JournalPlace FindJournalPlace(Run& run);

// Opens the folder of the place (made when missing and create is set).
DosError OpenJournalFolder(Run& run, const JournalPlace& place, bool create,
                           std::unique_ptr<JournalFolder>* folder);

// True when the folder or a journal was refused as one not to be trusted (another account may
// write it, it is a link, ...): the host's reason is then in the error's call.
bool IsJournalRefusal(const DosError& error);
// Why the journal folder, or a journal in it, cannot be used, in words for a line on standard
// error: "the group bbs (gid 1001) may write it (error 75)".
std::string JournalTrouble(const DosError& error);

class JournalWriter {
 public:
  // header: everything but the id and the start time, which the first change settles.
  JournalWriter(Run& run, JournalHeader header);
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  bool enabled() const { return place_.keep > 0; }
  bool started() const { return header_.id != 0; }
  uint32_t id() const { return header_.id; }
  uint32_t changes() const { return changes_; }

  // Before the write-back of record: its 400 bytes as they are and as they will be. A journal
  // that cannot be written goes to the error handler, and the record is not written.
  void Change(uint32_t record, uint32_t rule, const RecordBytes& before, const RecordBytes& after);
  // The walk has visited this many records (written at the next flush only).
  void Walked(uint32_t records) { walked_ = records; }
  // Notice seq was posted (or its name may not be posted).
  void Notice(uint32_t seq, bool posted);
  // Everything written so far reaches the medium.
  void Flush();
  // The flush started at the last boundary is waited for, and the next one started.
  void FlushBehind();
  // The outcome; written only when the journal was started. Never raises an error: the run is
  // ending already.
  void End(const JournalEnd& end);

 private:
  void Start();
  void Append(const std::string& line);

  Run& run_;
  JournalHeader header_;
  JournalPlace place_;
  std::unique_ptr<JournalFolder> folder_;
  std::unique_ptr<JournalFile> file_;  // open from the first change to the end
  uint32_t changes_ = 0;
  uint32_t unflushed_ = 0;
  uint32_t walked_ = 0;
  uint32_t walked_written_ = 0;
  bool failure_told_ = false;
  // The line of a change, kept so that its room is reused from change to change.
  std::string line_;
};

}  // namespace zelmor

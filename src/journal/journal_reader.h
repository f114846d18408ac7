// Reading a pass journal: every line checked, in order, before anything acts on it. A journal
// cut at any byte (its writer stopped) reads up to its last whole line; a damaged line, a
// foreign file or a journal of another version is refused with the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/dos_error.h"
#include "host/journal_folder.h"
#include "journal/journal_format.h"

namespace zelmor {

// What one read of a journal found. The change entries themselves stay in the file: their
// offsets are kept, so a journal of any size is read in constant memory per change.
struct JournalContents {
  bool has_header = false;  // false: the journal ends inside its first line
  JournalHeader header;
  std::vector<uint64_t> change_offsets;  // the change of seq s starts at change_offsets[s - 1]
  std::vector<uint8_t> notice;           // per change: kNoticePending, kNoticePosted, ...
  uint32_t walked = 0;                   // the last "walked" entry, or 0
  uint32_t last_record = 0;              // the record of the last change, when there is one
  std::optional<JournalEnd> end;
  bool cut = false;          // the last line is not whole (left out)
  bool zeros = false;        // it ends in zero bytes (what a power cut can leave); from there on
                             // nothing is read
  uint64_t whole_bytes = 0;  // up to the end of the last whole line

  static constexpr uint8_t kNoticePending = 0, kNoticePosted = 1, kNoticeRefused = 2;
  uint32_t changes() const { return static_cast<uint32_t>(change_offsets.size()); }
};

// The outcome of a read: the file could not be read (error), or it is refused (why), or read.
struct JournalRead {
  DosError error;
  std::string refused;  // empty when the journal was read
  explicit operator bool() const { return !error && refused.empty(); }
};

JournalRead ReadJournal(JournalFile& file, JournalContents* contents);

// What a listing shows of a journal: its header and how it ended.
struct JournalSummary {
  bool has_header = false;
  JournalHeader header;
  uint32_t changes = 0;
  uint32_t last_record = 0;  // without an outcome: the record of the last change, if any
  std::optional<JournalEnd> end;
  bool cut = false;
  bool zeros = false;
  // Known only when the whole journal was read: the last "walked" entry, and the notices a pass
  // recorded as due and not yet posted.
  uint32_t walked = 0;
  std::optional<uint32_t> notices_pending;
};
JournalSummary SummaryOf(const JournalContents& contents);
// The summary from the journal's first line and its last lines only, so that a listing of many
// large journals reads a few kilobytes of each: the lines between, and damage or the zero bytes
// of a power cut there, are seen when the journal is shown or undone. A journal whose end is not
// plain to read from there (a zero byte, a line that does not decode) is read whole, as ReadJournal
// reads it, and so is one no longer than two tails. tail: the bytes read at first from the end
// (tests make it small).
inline constexpr uint64_t kJournalSummaryTail = 16 * 1024;
JournalRead ReadJournalSummary(JournalFile& file, JournalSummary* summary,
                               uint64_t tail = kJournalSummaryTail);
// The change that starts at offset (one of change_offsets), checked again as it is read.
JournalRead ReadJournalChange(JournalFile& file, uint64_t offset, JournalChange* change);

// A journal's file name from its id ("00000017.JNL", at least eight digits) and back (0 for a
// name that is none).
std::string JournalFileName(uint32_t id);
uint32_t JournalIdFromName(const std::string& name);

}  // namespace zelmor

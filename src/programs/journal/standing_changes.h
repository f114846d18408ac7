// Which changes of a journal still stand in the users file: a change stands while its record
// holds the bytes that change wrote, or those of a later change of the same visit that went on
// from them (a record that two rules selected). A notice goes only for a change that stands:
// a pass killed between a change's entry and its write-back, or undone since, moved nobody.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal_format.h"

namespace zelmor {

class StandingChanges {
 public:
  // The record's bytes as they are now; nullopt when it lies beyond the users file.
  using ReadRecord = std::function<std::optional<RecordBytes>(uint32_t record)>;
  // Told, in the order of the changes, whether each asked-about change stands, with the name
  // field (the first 25 bytes) of the bytes it wrote.
  using Decide = std::function<void(uint32_t seq, const std::string& name, bool stands)>;

  StandingChanges(ReadRecord read, Decide decide);

  // Every change of the journal in its order; asked: the caller wants to know of this one.
  void Add(const JournalChange& change, bool asked);
  // After the last change.
  void Finish();

 private:
  void CloseVisit();

  ReadRecord read_;
  Decide decide_;
  bool open_ = false;  // a visit is being followed
  uint32_t record_ = 0;
  std::optional<RecordBytes> now_;  // the visit's record as it is now
  RecordBytes last_after_{};
  struct Asked {
    uint32_t seq;
    std::string name;
  };
  std::vector<Asked> undecided_;  // asked about in this visit, not yet found standing
};

}  // namespace zelmor

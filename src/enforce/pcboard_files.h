// PCBoard's files as the pass reaches them: PCBoard.dat, whose line 29 names the USERS file,
// and the USERS file of 400-byte UserRecords, read and written in place on handle 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "enforce/user_record.h"
#include "foundation/run_state.h"

namespace zelmor {

// The PCBoard directory of the run configuration, trimmed, + "\pcboard.dat".
std::string PCBoardDatPath(Run& run);

// Reads PCBoard.dat (all 100 lines; fewer is error 62) and returns the USERS path of line 29.
// Ends the run with exit code 5 when PCBoard.dat or the USERS file is missing.
std::string LocateUsersFile(Run& run);

// Opens the USERS file as handle 1, shared, for reading and writing.
void OpenUsersFile(Run& run, const std::string& path);

// The number of whole records in the open USERS file (its length / 400, rounded down).
uint32_t UsersRecordCount(Run& run);

// The zero-based byte offset of record r.
inline uint64_t UserRecordOffset(uint32_t r) {
  return static_cast<uint64_t>(r) * UserRecord::kSize;
}

// Reads the 400 bytes at the offset. A record cut short (the file shrank under the pass) is
// reading past the end, error 62.
UserRecord ReadUserRecord(Run& run, uint64_t offset);
// The walk's unlocked reads of the USERS file, one read of a block of records ahead of the walk
// instead of one read per record. A record that a rule selects is read again under its lock
// with ReadUserRecord, so a block only decides which records are locked. A block read that
// fails (a read error, or a range another client has locked, which a mandatory-locking host or a
// network share refuses) or comes back short leaves the records it did not bring to
// ReadUserRecord, one by one: an error shows at the record it belongs to, with the usual retry,
// after every record before it was visited.
class UsersBlockReader {
  static_assert(sizeof(UserRecord) == UserRecord::kSize, "a block is an array of records");

 public:
  // 2,621 records: the largest whole number of records in 1 MiB.
  static constexpr uint32_t kBlockRecords = (1u << 20) / UserRecord::kSize;

  explicit UsersBlockReader(uint32_t record_count, uint32_t block_records = kBlockRecords);

  // Record r as the walk tests it without the lock (r below the record count). The reference
  // holds until the next call.
  const UserRecord& Read(Run& run, uint32_t r);
  // The records from r on (r below the record count) that the block read for r holds, at
  // *records; 0 when r is read on its own (a block that could not be read).
  uint32_t HeldFrom(Run& run, uint32_t r, const UserRecord** records) {
    if (r >= ahead_) ReadBlockAt(run, r);
    if (r < first_ || r - first_ >= held_) return 0;
    *records = &block_[r - first_];
    return held_ - (r - first_);
  }

 private:
  void ReadBlockAt(Run& run, uint32_t r);

  uint32_t record_count_;
  uint32_t block_records_;
  std::vector<UserRecord> block_;
  UserRecord single_;   // a record read on its own
  uint32_t first_ = 0;  // the first record the block holds
  uint32_t held_ = 0;   // how many whole records it holds
  uint32_t ahead_ = 0;  // the next record at which a block read is tried
};

// Writes all 400 bytes at the offset with one positioned write, after CheckUsersFile; a record
// that is no longer whole in the file (another program cut it short) is error 62, unwritten.
// checked: the caller has just made that check for this record, with nothing between that could
// wait or fail (no error raised since), so it is not made twice.
void WriteUserRecord(Run& run, uint64_t offset, const UserRecord& record, bool checked = false);

// The USERS file's path still names the open file: error 53 when another program deleted it
// or renamed another file into its place, since the pass's changes would then reach nobody.
// With an end, the file must also still reach it: error 62 when it was cut short.
void CheckUsersFile(Run& run, uint64_t end = 0);

// The record lock other nodes see, on the record's 400 bytes (a conflict is error 70 and
// waits through the retry policy).
void LockUserRecord(Run& run, uint64_t offset);
void UnlockUserRecord(Run& run, uint64_t offset);

}  // namespace zelmor

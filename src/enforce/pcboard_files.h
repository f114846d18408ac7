// PCBoard's files as the pass reaches them: PCBoard.dat, whose line 29 names the USERS file,
// and the USERS file of 400-byte UserRecords, read and written in place on handle 1.
#pragma once

#include <cstdint>
#include <string>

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
// Writes all 400 bytes at the offset with one positioned write, after CheckUsersFile; a record
// that is no longer whole in the file (another program cut it short) is error 62, unwritten.
void WriteUserRecord(Run& run, uint64_t offset, const UserRecord& record);

// The USERS file's path still names the open file: error 53 when another program deleted it
// or renamed another file into its place, since the pass's changes would then reach nobody.
// With an end, the file must also still reach it: error 62 when it was cut short.
void CheckUsersFile(Run& run, uint64_t end = 0);

// The record lock other nodes see, on the record's 400 bytes (a conflict is error 70 and
// waits through the retry policy).
void LockUserRecord(Run& run, uint64_t offset);
void UnlockUserRecord(Run& run, uint64_t offset);

}  // namespace zelmor

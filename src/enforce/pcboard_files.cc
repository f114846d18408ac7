#include "enforce/pcboard_files.h"

#include <algorithm>
#include <new>

#include "config/catalog.h"
#include "foundation/guard.h"
#include "support/strings.h"

namespace zelmor {

namespace {

constexpr int kPCBoardDatLines = 100;
constexpr int kUsersPathLine = 29;

[[noreturn]] void StopMissingFile(Run& run, const std::string& path) {
  ShowFileMessage(run, path);
  CloseAllFiles(run);
  EndRun(5);
}

}  // namespace

std::string PCBoardDatPath(Run& run) {
  return TrimBlanks(run.run_config.PCBoardDirectory()) + "\\pcboard.dat";
}

std::string LocateUsersFile(Run& run) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  run.current_file_id = FileId::kPCBoardDat;
  const std::string dat_path = PCBoardDatPath(run);
  if (!FileExists(run, dat_path)) StopMissingFile(run, dat_path);

  OpenFile(run, handle::kPCBoardDat, dat_path, OpenMode::kInput, Access::kRead);
  std::string users_path;
  for (int line_number = 1; line_number <= kPCBoardDatLines; ++line_number) {
    std::string line = ReadLine(run, handle::kPCBoardDat);
    if (line_number == kUsersPathLine) users_path = TrimBlanks(line);
  }
  CloseFile(run, handle::kPCBoardDat);

  if (!FileExists(run, users_path)) StopMissingFile(run, users_path);
  return users_path;
}

void OpenUsersFile(Run& run, const std::string& path) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  OpenFile(run, handle::kUsersFile, path, OpenMode::kBinary, Access::kReadWrite);
}

uint32_t UsersRecordCount(Run& run) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  return static_cast<uint32_t>(FileLength(run, handle::kUsersFile) / UserRecord::kSize);
}

UserRecord ReadUserRecord(Run& run, uint64_t offset) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  UserRecord record;
  // A retry reads the record again.
  Guard(run, [&] {
    const size_t got =
        ReadBytes(run, handle::kUsersFile, offset, record.bytes.data(), UserRecord::kSize);
    return got == UserRecord::kSize ? DosError::Ok() : DosError::Of(dos::kInputPastEnd);
  });
  return record;
}

UsersBlockReader::UsersBlockReader(uint32_t record_count, uint32_t block_records)
    : record_count_(record_count), block_records_(block_records > 0 ? block_records : 1) {}

void UsersBlockReader::ReadBlockAt(Run& run, uint32_t r) {
  first_ = r;
  held_ = 0;
  const uint32_t wanted = std::min(block_records_, record_count_ - r);
  ahead_ = r + wanted;  // a failed block is not tried again: its records are read one by one
  File* file = run.files[handle::kUsersFile].get();
  if (file == nullptr) return;
  size_t got = 0;
  try {
    block_.resize(block_records_);
    if (file->ReadAt(UserRecordOffset(r), block_.data()->bytes.data(),
                     static_cast<size_t>(wanted) * UserRecord::kSize, &got))
      return;
  } catch (const std::bad_alloc&) {
    return;  // no memory for the block: the records are read one by one
  }
  held_ = static_cast<uint32_t>(got / UserRecord::kSize);
}

const UserRecord& UsersBlockReader::Read(Run& run, uint32_t r) {
  if (r >= ahead_) ReadBlockAt(run, r);
  if (r >= first_ && r - first_ < held_) return block_[r - first_];
  single_ = ReadUserRecord(run, UserRecordOffset(r));
  return single_;
}

void WriteUserRecord(Run& run, uint64_t offset, const UserRecord& record, bool checked) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  if (!checked) CheckUsersFile(run, offset + UserRecord::kSize);
  WriteBytes(run, handle::kUsersFile, offset, record.bytes.data(), UserRecord::kSize);
}

void CheckUsersFile(Run& run, uint64_t end) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  if (end == 0) {
    CheckStillNamed(run, handle::kUsersFile);
    return;
  }
  // Another program may have cut the file short since the record was read (a record lock does
  // not keep it from that): a record that is no longer there is not written, since a write
  // past the end would grow the file back with empty records. The name and the length come
  // from one look at the file; a retry looks again.
  Guard(run, [&]() -> DosError {
    File* file = run.file(handle::kUsersFile);
    if (file == nullptr) return DosError::Of(dos::kBadFileNameOrNumber);
    uint64_t length = 0;
    if (DosError e = file->CheckStillNamedLength(&length)) return e;
    if (length >= end) return DosError::Ok();
    return DosError{dos::kInputPastEnd, 0, "write (the record is no longer there)", {}};
  });
}

void LockUserRecord(Run& run, uint64_t offset) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  // Named in the line of a give-up, should another program hold it through every retry.
  run.locking_offset = static_cast<int64_t>(offset);
  LockRecord(run, handle::kUsersFile, offset, UserRecord::kSize);
  run.locking_offset = -1;
}

void UnlockUserRecord(Run& run, uint64_t offset) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  UnlockRecord(run, handle::kUsersFile, offset, UserRecord::kSize);
}

}  // namespace zelmor

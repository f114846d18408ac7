// The folder that keeps the pass journals: its files listed, a new one made for its owner only,
// one read or appended to, one removed. A journal being written is held (a lock other
// processes see) so that no other process removes it or appends to it meanwhile.
// Implemented for the host by journal_folder_posix.cc and journal_folder_win32.cc. On every host
// a refusal of trust carries EPERM as its host_errno beside error 75, and a name that is taken
// EEXIST beside error 58, so that the callers tell them apart the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_error.h"

namespace zelmor {

// One journal file, open for reading, or for reading and appending.
class JournalFile {
 public:
  virtual ~JournalFile() = default;
  // Reads up to n bytes at offset; *got receives the count (short only at the end).
  virtual DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) = 0;
  virtual DosError Length(uint64_t* length) = 0;
  // The bytes go to the end of the file, all of them or an error.
  virtual DosError Append(std::string_view bytes) = 0;
  // Cuts an existing journal (opened for appending) to its first length bytes.
  virtual DosError Truncate(uint64_t length) = 0;
  // What has been appended reaches the medium before this returns.
  virtual DosError Sync() = 0;
  // What was appended before the previous call is on the medium when this returns; what was
  // appended since is on its way, while the caller goes on. A failure of that earlier flush is
  // reported here.
  virtual DosError SyncBehind() = 0;
};

class JournalFolder {
 public:
  virtual ~JournalFolder() = default;
  // The names of the plain files in the folder, in no particular order.
  virtual DosError List(std::vector<std::string>* names) = 0;
  // Makes a new file, readable and writable by its owner only, and holds it while it is open.
  // A name that is taken: error 58.
  virtual DosError Create(const std::string& name, std::unique_ptr<JournalFile>* file) = 0;
  // Opens an existing file. For appending it is held as well, and one that another process
  // holds is error 70. A file that another account may write, or that is not a plain file, is
  // refused (see JournalFolders::Open): its contents decide what is written into the users file.
  virtual DosError Open(const std::string& name, bool for_append,
                        std::unique_ptr<JournalFile>* file) = 0;
  // True while another process holds the file (a pass that is still writing it).
  virtual bool HeldElsewhere(const std::string& name) = 0;
  virtual DosError Remove(const std::string& name) = 0;
  // The bytes free for an unprivileged writer on the folder's file system.
  virtual DosError FreeBytes(uint64_t* bytes) = 0;
};

class JournalFolders {
 public:
  virtual ~JournalFolders() = default;
  // The folder at a host path, made (for its owner only) when it is missing and create is set.
  // A folder that another account may write, or a symbolic link, is refused: error 75 with the
  // host errno EPERM, and in place of the call's name the reason in words that say who else may
  // write it ("the group bbs (gid 1001) may write it", "it is a symbolic link").
  virtual DosError Open(const std::string& host_path, bool create,
                        std::unique_ptr<JournalFolder>* folder) = 0;
};

// The host's journal folders, or null on a host that keeps none (its passes then change records
// without a journal and say so on standard error).
std::unique_ptr<JournalFolders> MakeHostJournalFolders();

}  // namespace zelmor

// The file services the program sees: DOS paths, access modes, deny-none sharing, text lines,
// byte-positioned reads and writes, record locks. Implemented for the host by files_posix.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/dos_error.h"

namespace zelmor {

enum class Access { kRead, kWrite, kReadWrite };

enum class OpenMode {
  kBinary,  // byte stream (also the files of fixed records); the file must exist
  kInput,   // sequential text lines, read only; the file must exist
  kAppend,  // sequential text, written at the end; created when missing
};

// One open file. Byte offsets here are zero-based; the one-based positions of the program's
// procedures are converted by their callers.
class File {
 public:
  virtual ~File() = default;

  // Reads up to n bytes at offset; *got receives the count (short only at the end of the file).
  virtual DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) = 0;
  // Writes all n bytes at offset, or reports why not.
  virtual DosError WriteAt(uint64_t offset, const void* buffer, size_t n) = 0;
  virtual DosError Length(uint64_t* length) = 0;

  // Text input: the next line without its end (CR LF, or a bare LF). Past the end: error 62.
  virtual DosError ReadLine(std::string* line) = 0;
  // Text input: true when no line is left.
  virtual DosError AtEnd(bool* at_end) = 0;
  // Text output in append mode: the bytes go to the end of the file.
  virtual DosError Write(std::string_view bytes) = 0;

  // A record lock that other nodes see: non-blocking write lock on [offset, offset+length).
  // Held by another process: error 70.
  virtual DosError LockRange(uint64_t offset, uint64_t length) = 0;
  virtual DosError UnlockRange(uint64_t offset, uint64_t length) = 0;
  virtual DosError Close() = 0;

  // Whether the path the file was opened by still names this file: error 53 when another
  // process deleted it or put another file in its place (a rename over it), since what is
  // written to the open file then reaches no file anyone will read.
  virtual DosError CheckStillNamed() { return DosError::Ok(); }
  // CheckStillNamed, then the file's length; a host may answer both from one look at the file.
  virtual DosError CheckStillNamedLength(uint64_t* length) {
    if (DosError e = CheckStillNamed()) return e;
    return Length(length);
  }
};

// Held while it lives: other processes see the file as opened with a deny-all sharing mode
// (and so meet error 70 when they open it); this process's own opens are not refused by it.
class SharingGuard {
 public:
  virtual ~SharingGuard() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a DOS path with the deny-none sharing mode. A sharing-mode lock of another process
  // that refuses the access: error 70.
  virtual DosError Open(std::string_view dos_path, OpenMode mode, Access access,
                        std::unique_ptr<File>* file) = 0;
  virtual DosError Delete(std::string_view dos_path) = 0;

  // Marks the file as held (SharingGuard); created when missing. Already held by another
  // process: error 70.
  virtual DosError AcquireSharingGuard(std::string_view dos_path,
                                       std::unique_ptr<SharingGuard>* guard) = 0;

  // True only for a file that can be opened for reading now.
  virtual bool CanOpenForReading(std::string_view dos_path) = 0;

  // True where the host offers byte-range locking (what "SHARE loaded" means here).
  virtual bool ByteRangeLockingAvailable() = 0;
  // True where the current directory lies on a network file system.
  virtual bool CurrentDirectoryOnNetwork() = 0;

  // The host path a DOS path resolves to (for messages and for the program look-up).
  virtual DosError Resolve(std::string_view dos_path, std::string* host_path) = 0;
};

}  // namespace zelmor

// The journal folder on a POSIX host: a directory opened without following a symbolic link,
// its files reached beneath it (openat), held with an OFD lock, and synced with fdatasync.
#pragma once

#include "host/journal_folder.h"

namespace zelmor {

class PosixJournalFolders : public JournalFolders {
 public:
  DosError Open(const std::string& host_path, bool create,
                std::unique_ptr<JournalFolder>* folder) override;
};

}  // namespace zelmor

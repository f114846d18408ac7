// The journal folder on a Windows host: a folder held open (so it cannot be renamed or removed
// meanwhile), trusted only when its owner and access list leave it to this account, the
// administrators and the system; its journals held with a LockFileEx lock past their end and
// flushed with FlushFileBuffers, the bounded flush on a thread of its own.
#pragma once

#include <string>

#include "host/access_control.h"
#include "host/journal_folder.h"

namespace zelmor {

class Win32JournalFolders : public JournalFolders {
 public:
  DosError Open(const std::string& host_path, bool create,
                std::unique_ptr<JournalFolder>* folder) override;
};

// The account this process runs as, in its text form ("S-1-5-21-...").
std::string CurrentAccount();

// The owner and access entries of an open file or folder (a HANDLE); false when Windows cannot
// say, with the Windows error in *error.
bool ReadAccessView(void* handle, AccessView* view, unsigned long* error);

}  // namespace zelmor

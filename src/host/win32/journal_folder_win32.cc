// The journal folders of a Windows host: none yet. A pass there changes records without a
// journal and says so on standard error; zelmor-journal finds no journal to read.
#include "host/journal_folder.h"

namespace zelmor {

std::unique_ptr<JournalFolders> MakeHostJournalFolders() { return nullptr; }

}  // namespace zelmor

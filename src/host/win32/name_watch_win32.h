// The names on a Windows path watched with change notifications (FindFirstChangeNotificationW),
// one for each folder from the path's root down to the file's own folder, on a thread that
// only waits for them and notes each change. Checking the note costs no call to Windows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/still_named.h"

namespace zelmor {

// folders: from the root ("D:\" or "\\server\share\") down to the folder that holds the file.
// A watch that could not be set on every folder says so (Watching() false).
std::unique_ptr<NameWatch> WatchNamesOnPath(const std::vector<std::string>& folders);

}  // namespace zelmor

/*
 * Sets the access with chmod; a folder also gets the execute bits, without which the files in it
 * could not be opened.
 */
#include <sys/stat.h>

#include <filesystem>

#include "journal_access.h"

namespace zelmor::testing {

void LeaveToThisAccount(const std::string& host_path) {
  chmod(host_path.c_str(), std::filesystem::is_directory(host_path) ? 0700 : 0600);
}

void LetEveryoneWrite(const std::string& host_path) {
  chmod(host_path.c_str(), std::filesystem::is_directory(host_path) ? 0777 : 0666);
}

}  // namespace zelmor::testing

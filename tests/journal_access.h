// Gives a journal folder or journal the access a test case needs, the host's way (the mode bits
// on POSIX, the access list on Windows): left to this account alone, or writable by everyone.
#pragma once

#include <string>

namespace zelmor::testing {

void LeaveToThisAccount(const std::string& host_path);
void LetEveryoneWrite(const std::string& host_path);

}  // namespace zelmor::testing

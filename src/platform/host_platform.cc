// STUB: replaced by the screen work (terminal) and the foundation work (host services).
#include "platform/host_platform.h"
namespace zelmor {
std::unique_ptr<HostPlatform> MakeHostPlatform(int, char**, char**) { return nullptr; }
}  // namespace zelmor

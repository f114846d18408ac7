// The host's memory figures for the out-of-memory report.
#pragma once

#include "platform/platform.h"

namespace zelmor {

// String space: what the data segment may still grow by (never more than the free memory);
// free memory: what the host reports as available; stack left: the stack limit less the depth
// in use at the call (counted from where the host platform was made).
Platform::Memory HostMemoryReport();

}  // namespace zelmor

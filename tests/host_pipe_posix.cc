/*
 * Calls POSIX pipe() and turns its 0 for success into true.
 */
#include <unistd.h>

#include "host_pipe.h"

namespace zelmor {

bool MakeHostPipe(int fds[2]) { return pipe(fds) == 0; }

}  // namespace zelmor

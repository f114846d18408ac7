#include <fcntl.h>
#include <io.h>

#include "host_pipe.h"

namespace zelmor {

// An anonymous pipe in binary mode, as standard input and output are when a pipe is given.
bool MakeHostPipe(int fds[2]) { return _pipe(fds, 65536, _O_BINARY) == 0; }

}  // namespace zelmor

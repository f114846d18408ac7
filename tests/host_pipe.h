// A pipe of the host's own kind for the tests of reading and writing descriptors:
// host_pipe_posix.cc and host_pipe_win32.cc.
#pragma once

namespace zelmor {

// fds[0] reads what fds[1] writes; true when the pipe was made.
bool MakeHostPipe(int fds[2]);

}  // namespace zelmor

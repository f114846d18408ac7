// Writes bytes to a host descriptor whole: interrupted and short writes go on, a descriptor
// that would block is waited for (a second at a time), and a reader that has gone away (a pipe
// into `head`) ends the writing. On POSIX only async-signal-safe calls, so the terminal's signal
// handlers use it too. Implemented in host_write_posix.cc and host_write_win32.cc.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelmor {

// False when not everything could be written.
bool WriteAllToHost(int fd, const char* data, size_t length);

inline bool WriteAllToHost(int fd, std::string_view bytes) {
  return WriteAllToHost(fd, bytes.data(), bytes.size());
}

// Appends bytes to the host file `name`, created when missing. On POSIX it is never opened
// through a symbolic link nor waited on when a pipe stands in its place: a file in a folder that
// others can write may be either, and the caller may run as root. Returns 0, or the errno value
// of what failed.
int AppendToHostFile(const char* name, std::string_view bytes);

// Makes the host file `name` with the bytes; a file (or, on POSIX, a link) already in its place
// is left alone and reported (EEXIST). Readable by all, writable by its owner. Returns 0, or
// the errno value of what failed (a file half written is removed again).
int CreateNewHostFile(const char* name, std::string_view bytes);

}  // namespace zelmor

// What a writer to a descriptor wrote, read back from a temporary file (the renderer's frames,
// the bell).
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <string>

namespace zelmor::testing {

class Output {
 public:
  Output() : file_(std::tmpfile()) {}
  ~Output() { std::fclose(file_); }
  int fd() const { return fileno(file_); }
  // The bytes written since the last call.
  std::string Take() {
    std::string all;
    off_t end = lseek(fd(), 0, SEEK_END);
    all.resize(static_cast<size_t>(end - taken_));
    lseek(fd(), taken_, SEEK_SET);
    if (read(fd(), all.data(), static_cast<unsigned>(all.size())) != static_cast<int>(all.size()))
      all.clear();
    taken_ = end;
    return all;
  }

 private:
  std::FILE* file_;
  off_t taken_ = 0;
};

}  // namespace zelmor::testing

// An open file's text input: lines read through a buffer of their own, on top of the host's
// positioned reads. The host's open file (files_posix.cc, files_win32.cc) derives from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.h"

namespace zelmor {

class TextFile : public File {
 public:
  explicit TextFile(std::string path) : path_(std::move(path)) {}

  // A line ends at CR LF, at a bare LF or at a lone CR (as DOS text input reads a CR without
  // its LF). A Ctrl-Z ends the text: nothing after it is read.
  DosError ReadLine(std::string* line) override;
  DosError AtEnd(bool* at_end) override;

 protected:
  // Error 52 once the file is closed.
  virtual DosError CheckOpen() const = 0;
  // One host read at offset, for the buffer: *got short (or 0) only at the end of the file.
  virtual DosError ReadSome(uint64_t offset, char* buffer, size_t n, size_t* got) = 0;
  // After a write the buffered bytes may be stale.
  void ForgetTextBuffer() { buffer_length_ = 0; }

  std::string path_;  // the host path, for the errors

 private:
  // The byte at the text position, or -1 at the end of the file.
  DosError PeekTextByte(int* c);

  std::vector<char> buffer_;
  uint64_t buffer_start_ = 0;
  uint64_t buffer_length_ = 0;
  uint64_t text_pos_ = 0;
};

}  // namespace zelmor

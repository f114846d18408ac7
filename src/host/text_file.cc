// Text lines read from an open file through a buffer of its own, the same on every host.
#include "host/text_file.h"

#include <new>

namespace zelmor {

namespace {

constexpr size_t kTextBufferSize = 64 * 1024;
constexpr char kCtrlZ = 0x1A;
// A line longer than this cannot be meant as one (a device that never ends a line, a damaged
// file): it is reported as out of memory before it takes all of it.
constexpr size_t kMaxLineBytes = 16u << 20;

}  // namespace

// A line ends at CR LF, at a bare LF or at a lone CR (as DOS text input reads a CR without
// its LF). A Ctrl-Z ends the text: nothing after it is read.
DosError TextFile::ReadLine(std::string* line) {
  line->clear();
  if (DosError e = CheckOpen()) return e;
  int c;
  if (DosError e = PeekTextByte(&c)) return e;
  if (c < 0 || c == kCtrlZ) {
    return DosError{dos::kInputPastEnd, 0, "read (past the end)", path_};
  }
  for (;;) {
    if (DosError e = PeekTextByte(&c)) return e;
    if (c < 0 || c == kCtrlZ) break;
    // Take the run of ordinary bytes in the buffer at once.
    const char* begin = buffer_.data() + (text_pos_ - buffer_start_);
    const char* end = buffer_.data() + buffer_length_;
    const char* stop = begin;
    while (stop < end && *stop != '\n' && *stop != '\r' && *stop != kCtrlZ) ++stop;
    size_t run = static_cast<size_t>(stop - begin);
    if (line->size() + run > kMaxLineBytes) {
      line->clear();
      return DosError{dos::kOutOfMemory, ENOMEM, "read (line too long)", path_};
    }
    try {
      line->append(begin, run);
    } catch (const std::bad_alloc&) {
      line->clear();
      return DosError{dos::kOutOfMemory, ENOMEM, "read (line too long)", path_};
    }
    text_pos_ += run;
    if (stop == end) continue;
    if (*stop == kCtrlZ) break;
    ++text_pos_;
    if (*stop == '\n') break;
    // A CR, alone or before its LF.
    if (DosError e = PeekTextByte(&c)) return e;
    if (c == '\n') ++text_pos_;
    break;
  }
  return DosError::Ok();
}

DosError TextFile::AtEnd(bool* at_end) {
  *at_end = true;
  if (DosError e = CheckOpen()) return e;
  int c;
  if (DosError e = PeekTextByte(&c)) return e;
  *at_end = c < 0 || c == kCtrlZ;
  return DosError::Ok();
}

// The byte at the text position, or -1 at the end of the file.
DosError TextFile::PeekTextByte(int* c) {
  if (text_pos_ < buffer_start_ || text_pos_ >= buffer_start_ + buffer_length_) {
    if (buffer_.empty()) buffer_.resize(kTextBufferSize);
    size_t got = 0;
    if (DosError e = ReadSome(text_pos_, buffer_.data(), buffer_.size(), &got)) return e;
    buffer_start_ = text_pos_;
    buffer_length_ = got;
    if (got == 0) {
      *c = -1;
      return DosError::Ok();
    }
  }
  *c = static_cast<unsigned char>(buffer_[text_pos_ - buffer_start_]);
  return DosError::Ok();
}

}  // namespace zelmor

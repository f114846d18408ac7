// The run without a terminal: the final screen's text, and keys taken one byte at a time. The
// host's side (writing the text, reading standard input without waiting) is in headless_posix.cc
// and headless_win32.cc.
#include "screen/headless.h"

#include <string>

#include "text/cp437.h"

namespace zelmor {

std::string FinalScreenText(const Screen& screen) {
  int last = Screen::kRows;
  while (last >= 1 && screen.RowText(last).empty()) --last;
  std::string text;
  for (int r = 1; r <= last; ++r) {
    text += Cp437TextToUtf8(screen.RowText(r));
    text.push_back('\n');
  }
  return text;
}

void HeadlessDisplay::Finish() {
  if (finished_) return;
  finished_ = true;
  std::string text = FinalScreenText(screen_);
  if (text.empty() || text != shown_) Write(text);
}

void HeadlessDisplay::Write(const std::string& text) {
  const int error = WriteScreenText(fd_, text);
  if (output_error_ == 0) output_error_ = error;
}

void HeadlessDisplay::ShowHeadless() {
  if (finished_) return;
  shown_ = FinalScreenText(screen_);
  Write(shown_);
}

bool ByteKeyboard::KeyWaiting() {
  Fill();
  return !keys_.empty();
}

std::optional<uint8_t> ByteKeyboard::TakeKey() {
  Fill();
  if (keys_.empty()) return std::nullopt;
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace zelmor

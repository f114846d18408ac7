// The string, bit and file helpers: the trim, the tokenizer and the splitter, the centring of
// screen lines, the flag bit test, the existence test, the delete-if-present and the helpers'
// minimal error handler.
#include "support/strings.h"

#include <algorithm>
#include <new>
#include <string>

#include "foundation/guard.h"
#include "support/probes.h"

namespace zelmor {

namespace {

bool IsBlank(char c) { return c == '\0' || c == ' ' || c == '\t'; }

bool IsDelimiter(char c, std::string_view delimiters) {
  return delimiters.find(c) != std::string_view::npos;
}

std::string_view TrimmedView(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string CenteredCopy(std::string& text, int width) {
  text = TrimBlanks(text);
  const long long d = static_cast<long long>(width) - static_cast<long long>(text.size());
  if (d <= 0) return text;
  const size_t left = static_cast<size_t>(d / 2);
  const size_t right = static_cast<size_t>(d) - left;
  std::string result;
  result.reserve(static_cast<size_t>(width));
  result.append(left, ' ');
  result += text;
  result.append(right, ' ');
  return result;
}

std::string Center(Run& run, std::string& text, int width) {
  run.minimal_handler_armed = true;
  try {
    return CenteredCopy(text, width);
  } catch (const std::bad_alloc&) {
    MinimalHandler(run, dos::kOutOfMemory);
  }
}

}  // namespace

std::string GroupedDigits(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string KeptOnOneLine(std::string_view text) {
  constexpr char kDel = 0x7F;
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n' || c == 0x1A) c = kDel;
  }
  return line;
}

std::string TrimBlanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

void NextToken(std::string& text, std::string_view delimiters, std::string& token) {
  token.clear();
  if (text.empty()) return;
  const size_t length = text.size();
  // Zero-based positions; `length` stands for "none found".
  size_t i = 0;
  while (i < length && IsDelimiter(text[i], delimiters)) ++i;
  size_t j = i;
  while (j < length && !IsDelimiter(text[j], delimiters)) ++j;
  size_t k = j;
  while (k < length && IsDelimiter(text[k], delimiters)) ++k;
  if (i >= length) {
    text.clear();
    return;
  }
  if (j >= length) {
    token = text.substr(i);
    text.clear();
    return;
  }
  token = text.substr(i, j - i);
  if (k >= length) {
    text.clear();
  } else {
    text.erase(0, k);
  }
}

void SplitTokens(std::string_view text, std::string_view delimiters,
                 std::span<std::string> tokens) {
  std::string rest(text);
  for (std::string& element : tokens) {
    NextToken(rest, delimiters, element);
    if (element.empty()) return;  // the elements after this one keep what they held
  }
}

std::string CenterText(Run& run, std::string& text) { return Center(run, text, 80); }

std::string CenterInWidth(Run& run, std::string& text, int width) {
  return Center(run, text, width);
}

std::string_view CenterInBuffer(Run& run, std::string_view text, int width,
                                std::span<char> buffer) {
  run.minimal_handler_armed = true;
  const std::string_view trimmed = TrimmedView(text);
  const long long d = static_cast<long long>(width) - static_cast<long long>(trimmed.size());
  // The blanks on the left, the text, then blanks up to the width (the odd one on the right).
  const size_t left = d > 0 ? static_cast<size_t>(d / 2) : 0;
  const size_t length =
      std::min(d > 0 ? static_cast<size_t>(width) : trimmed.size(), buffer.size());
  const size_t text_begin = std::min(left, length);
  const size_t text_end = std::min(left + trimmed.size(), length);
  char* out = buffer.data();
  std::fill(out, out + text_begin, ' ');
  std::copy_n(trimmed.data(), text_end - text_begin, out + text_begin);
  std::fill(out + text_end, out + length, ' ');
  return std::string_view(buffer.data(), length);
}

bool TestBit(Run& run, std::string_view flags, int bit) {
  // Bit 1 is the top bit of the first byte. Bits below 1 or beyond the flags are an invalid
  // argument.
  if (bit < 1 || static_cast<size_t>((bit - 1) / 8) >= flags.size()) {
    if (run.minimal_handler_armed) MinimalHandler(run, dos::kIllegalFunctionCall);
    RaiseFatal(run, DosError::Of(dos::kIllegalFunctionCall));
  }
  const size_t byte = static_cast<size_t>((bit - 1) / 8);
  const int r = bit % 8;
  const uint8_t mask = r == 0 ? 0x01 : static_cast<uint8_t>(0x80 >> (r - 1));
  return (static_cast<uint8_t>(flags[byte]) & mask) != 0;
}

bool FileExists(Run& run, std::string_view name) {
  // Every error of the probe means "not there"; the run goes on.
  try {
    return ProbeFileExists(run, name);
  } catch (const RunEnd&) {
    throw;
  } catch (...) {
    return false;
  }
}

bool DeleteIfExists(Run& run, std::string_view name) {
  try {
    if (!FileExists(run, name)) return false;
    return !run.platform.files->Delete(name);
  } catch (const RunEnd&) {
    throw;
  } catch (...) {
    return false;
  }
}

void MinimalHandler(Run& run, int error_number) {
  run.screen.SetColor(14, 1);
  run.screen.Clear();
  // A number prints with a blank where its sign would stand.
  std::string number =
      error_number < 0 ? std::to_string(error_number) : " " + std::to_string(error_number);
  run.screen.Print("Error " + number, true);
  run.screen.SetColor(15, 1);
  CloseAllFiles(run);
  EndRun(0);
}

}  // namespace zelmor

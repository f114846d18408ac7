// The string, bit and file helpers that every part calls: the trim, the tokenizer and the
// splitter built on it, the two centring functions, the flag bit test, the existence test and
// the delete-if-present. Texts are CP437 byte strings; positions count from 1.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/run_state.h"

namespace zelmor {

// The decimal digits of value grouped by thousands with commas, as in 1,000,000.
std::string GroupedDigits(uint64_t value);

// Without leading and trailing NUL, space and tab bytes.
std::string TrimBlanks(std::string_view text);

// The text with the bytes that would break a text file's lines (CR, LF, the end-of-file mark)
// as DEL, a control character like them: a user name stays one line of the bulletin or the
// notice list, and every line after it is still read and counted.
std::string KeptOnOneLine(std::string_view text);

// token receives the next token; text loses it and its following delimiters.
void NextToken(std::string& text, std::string_view delimiters, std::string& token);

// The elements receive the tokens in order; those after the first empty one are left as they
// were; tokens beyond the elements are dropped.
void SplitTokens(std::string_view text, std::string_view delimiters, std::span<std::string> tokens);

// text is trimmed in place; the result is it centred in 80 (or width) columns, the odd blank to
// the right, or the trimmed text itself when it does not fit. Arms the minimal handler.
std::string CenterText(Run& run, std::string& text);
std::string CenterInWidth(Run& run, std::string& text, int width);
// CenterInWidth for a screen field rewritten on every record, without a copy on the heap: the
// same result is built in buffer and returned as a view of it (text itself is left as it is and
// must not lie in buffer). buffer must hold max(width, text.size()) bytes; a smaller one gets the
// result cut at its end. Arms the minimal handler.
std::string_view CenterInBuffer(Run& run, std::string_view text, int width, std::span<char> buffer);

// True when bit number `bit` of flags is set (bit 1 is 0x80 of the first byte). A bit beyond
// the flags is an invalid argument (error 5).
bool TestBit(Run& run, std::string_view flags, int bit);

// True when the file can be opened for reading now. Never raises an error.
bool FileExists(Run& run, std::string_view name);

// Deletes the file when it exists; false when it does not exist or cannot be deleted. Never
// raises an error.
bool DeleteIfExists(Run& run, std::string_view name);

// The helpers' own minimal handler (armed by the centring functions): yellow on blue "Error"
// and the number, close every file, exit code 0.
[[noreturn]] void MinimalHandler(Run& run, int error_number);

}  // namespace zelmor

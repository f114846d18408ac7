// Code page 437, the screen's character set, shown with Unicode glyphs: the control bytes
// 0x00 to 0x1F and 0x7F as the symbols a PC shows for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelmor {

// The Unicode code point a PC shows for a CP437 byte.
char32_t Cp437CodePoint(uint8_t byte);
// Appends the UTF-8 form of a code point of the Basic Multilingual Plane.
void AppendUtf8(char32_t code_point, std::string* out);
// Appends the UTF-8 form of a CP437 byte.
void AppendCp437AsUtf8(uint8_t byte, std::string* out);
// CP437 text as UTF-8, every byte as its glyph (so a line end byte is ◙, not a line end).
std::string Cp437TextToUtf8(std::string_view text);
// Text the host gives in UTF-8 (arguments, environment values) as the CP437 bytes the program
// works in: every character CP437 has above 0x7F becomes its byte. Text that is not UTF-8, or
// that holds a character CP437 lacks, is left as it is.
std::string HostTextToCp437(std::string_view text);

}  // namespace zelmor

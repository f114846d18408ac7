// Text between the program and the Windows API: UTF-8 and UTF-16, and the CP437 names the
// program works in. Used only by the Windows host files.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "text/cp437.h"

namespace zelmor {

inline std::wstring Utf8ToWide(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

inline std::string WideToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                      nullptr, nullptr);
  return narrow;
}

// CP437 bytes as the host spells them: bytes below 0x80 stay, the others become their CP437
// characters.
inline std::wstring Cp437ToWide(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      utf8.push_back(ch);
    else
      AppendCp437AsUtf8(b, &utf8);
  }
  return Utf8ToWide(utf8);
}

}  // namespace zelmor

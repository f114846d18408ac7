// FixedRecord: a fixed-length record of a board or package file held as its bytes, so that
// every byte a program does not change is written back exactly as it was read. Its fields are
// texts (blank-padded, no terminator) and little-endian 16-bit integers (signed or unsigned, as
// each field is defined) at named offsets; each record type names its own and documents them
// field by field.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelmor {

template <size_t N>
struct FixedRecord {
  static constexpr size_t kSize = N;

  std::array<uint8_t, N> bytes{};

  // The width bytes at offset as stored, trailing blanks kept.
  std::string Text(size_t offset, size_t width) const {
    return std::string(TextView(offset, width));
  }
  // The same bytes, read in place.
  std::string_view TextView(size_t offset, size_t width) const {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset, width);
  }
  uint16_t Uint16(size_t offset) const {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  }
  int16_t Int16(size_t offset) const { return static_cast<int16_t>(Uint16(offset)); }
  void PutUint16(size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  void PutInt16(size_t offset, int16_t value) { PutUint16(offset, static_cast<uint16_t>(value)); }
  // The text into the width bytes at offset, cut to the width or padded with blanks.
  void PutText(size_t offset, size_t width, std::string_view text) {
    const size_t n = std::min(width, text.size());
    std::copy_n(text.begin(), n, bytes.begin() + offset);
    std::fill_n(bytes.begin() + offset + n, width - n, static_cast<uint8_t>(' '));
  }
  // The record as its file holds it.
  std::string Bytes() const { return std::string(TextView(0, N)); }
  void Fill(size_t offset, size_t width, uint8_t byte) {
    std::fill_n(bytes.begin() + offset, width, byte);
  }

  bool operator==(const FixedRecord&) const = default;
};

}  // namespace zelmor

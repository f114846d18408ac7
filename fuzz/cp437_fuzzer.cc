// CP437 both ways. Every byte becomes one character of valid UTF-8; text of the bytes CP437
// shares with the host's UTF-8 (0x20 to 0x7E and 0x80 to 0xFF) comes back byte for byte; and the
// host's text either stays as it is or is exactly the CP437 form of what it said.
#include <cstdint>
#include <string>

#include "fuzz_board.h"
#include "text/cp437.h"

namespace {

// The characters of valid UTF-8 text, or -1 when it is not valid UTF-8.
long CountUtf8Characters(const std::string& text) {
  long count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC2 ? 2
                                         : 0;
    if (length == 0 || i + length > text.size()) return -1;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return -1;
    i += length;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string utf8 = zelmor::Cp437TextToUtf8(bytes);
  ZELMOR_FUZZ_CHECK(CountUtf8Characters(utf8) == static_cast<long>(size),
                    "not one UTF-8 character per byte");

  bool shared = true;
  for (unsigned char c : bytes) shared = shared && c >= 0x20 && c != 0x7F;
  if (shared)
    ZELMOR_FUZZ_CHECK(zelmor::HostTextToCp437(utf8) == bytes, "the round trip changed the text");

  const std::string cp437 = zelmor::HostTextToCp437(bytes);
  if (cp437 != bytes) {
    std::string back;
    for (char c : cp437) {
      if (static_cast<unsigned char>(c) < 0x80)
        back += c;
      else
        zelmor::AppendCp437AsUtf8(static_cast<uint8_t>(c), &back);
    }
    ZELMOR_FUZZ_CHECK(back == bytes, "the host's text became other characters");
  }
  return 0;
}

/*
 * Checksums a byte string eight bytes at a time, then its tail byte by byte. Crc32c picks the
 * processor's instruction or the lookup tables at run time; both carry the same uninverted state,
 * so their results agree.
 */
#include "support/crc32c.h"

#include <array>
#include <cstring>

namespace zelmor {

namespace {

constexpr uint32_t kPolynomial = 0x82F63B78u;

using Tables = std::array<std::array<uint32_t, 256>, 8>;

const Tables& SlicingTables() {
  static const Tables tables = [] {
    Tables t{};
    // Eight shifts per byte value: 0x80 reaches 1 after seven, and the eighth gives kPolynomial
    // itself.
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    // t[k][i] stands for byte i followed by k zero bytes. The lookup can hit any entry of t[0], so
    // that table must be complete first.
    for (uint32_t i = 0; i < 256; ++i)
      for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
  }();
  return tables;
}

uint32_t SoftwareCrc(uint32_t crc, const unsigned char* p, size_t n) {
  const Tables& t = SlicingTables();
  while (n >= 8) {
    const uint32_t low =
        crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    // The first byte has seven more behind it, hence t[7]; the last has none, hence t[0].
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Call only when HasInstruction() is true: a processor without SSE4.2 faults here.
__attribute__((target("sse4.2"))) uint32_t InstructionCrc(uint32_t crc, const unsigned char* p,
                                                          size_t n) {
  uint64_t c = crc;
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    c = __builtin_ia32_crc32di(c, word);
    p += 8;
    n -= 8;
  }
  uint32_t c32 = static_cast<uint32_t>(c);
  while (n-- > 0) c32 = __builtin_ia32_crc32qi(c32, *p++);
  return c32;
}

bool HasInstruction() {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#else
uint32_t InstructionCrc(uint32_t crc, const unsigned char* p, size_t n) {
  return SoftwareCrc(crc, p, n);
}
bool HasInstruction() { return false; }
#endif

}  // namespace

uint32_t Crc32c(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint32_t crc = HasInstruction() ? InstructionCrc(0xFFFFFFFFu, p, bytes.size())
                                        : SoftwareCrc(0xFFFFFFFFu, p, bytes.size());
  // Empty input leaves the start value untouched, so its checksum is 0.
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace zelmor

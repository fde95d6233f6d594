// Eight bytes of a text taken as one number, so that plain ASCII, the bulk of most texts, is
// looked at eight bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace textplug::host::words {

inline constexpr std::uint64_t kLowBits = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Eight bytes as one number, in memory order on this little-endian machine.
inline std::uint64_t Load8(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Whether any of the eight bytes of `word` is `b`.
constexpr bool HasByte(std::uint64_t word, unsigned char b) {
  const std::uint64_t x = word ^ (kLowBits * b);
  return ((x - kLowBits) & ~x & kHighBits) != 0;
}
static_assert(HasByte(0x00000A0000000000, '\n') && !HasByte(0x0B0B0B0B0B0B0B0B, '\n'));

// The high bit of each byte of `word` that is `b`, and of no other.
constexpr std::uint64_t BytesEqualTo(std::uint64_t word, unsigned char b) {
  const std::uint64_t x = word ^ (kLowBits * b);
  return ~(((x & ~kHighBits) + ~kHighBits) | x) & kHighBits;
}
static_assert(BytesEqualTo(0x0A000A0B0A0A0A09, '\n') == 0x8000800080808000);

// Whether every byte of the `size` bytes at `p` is ASCII, thirty-two at a time.
inline bool AllAscii(const char* p, std::size_t size) {
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    if (((Load8(p + i) | Load8(p + i + 8) | Load8(p + i + 16) | Load8(p + i + 24)) & kHighBits) !=
        0) {
      return false;
    }
  }
  for (; i < size; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace textplug::host::words

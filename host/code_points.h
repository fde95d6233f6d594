// Code points of UTF-8 text already known to be valid.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace textplug::host::code_points {

// Length of the UTF-8 sequence that starts with each byte.
inline constexpr std::array<std::uint8_t, 256> kSequenceLengths = [] {
  std::array<std::uint8_t, 256> lengths{};
  for (std::size_t b = 0; b < 256; ++b) lengths[b] = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return lengths;
}();

inline std::size_t SequenceLength(unsigned char lead) { return kSequenceLengths[lead]; }

// Whether `b` goes on with a sequence rather than starting one.
constexpr bool IsContinuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// Where the code point before `p` starts, in text that starts at `begin`, before `p`.
inline const char* CodePointBefore(const char* begin, const char* p) {
  do {
    --p;
  } while (p > begin && IsContinuation(*p));
  return p;
}

// The code point of the `length` bytes at `p`.
inline char32_t CodePoint(const char* p, std::size_t length) {
  const auto byte = [p](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(p[i]));
  };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
             (byte(3) & 0x3F);
  }
}

// The same where four bytes may be read at `p`, without a branch on the length: the bits of all
// four bytes are put together as if they were one four-byte sequence, and the bits of the bytes
// past the character's own are shifted out.
inline char32_t CodePointOf4(const char* p, std::size_t length) {
  static constexpr char32_t kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  const auto byte = [p](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(p[i]));
  };
  const char32_t all = (byte(0) & kLeadBits[length]) << 18 | (byte(1) & 0x3F) << 12 |
                       (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
  return all >> (6 * (4 - length));
}

// The code point at `p` of text that ends at `end`, and its length.
[[gnu::always_inline]] inline char32_t CodePointAt(const char* p, const char* end,
                                                   std::size_t& length) {
  length = SequenceLength(static_cast<unsigned char>(*p));
  return end - p >= 4 ? CodePointOf4(p, length) : CodePoint(p, length);
}

}  // namespace textplug::host::code_points

// A CR before each LF of a block of 64 bytes by a shuffle from a table for each eight bytes
// (SSSE3), without a branch on how many LFs it holds, which a text mixes at random. The line end
// conversion (host/line_ends.cpp) and the masked path (host/utf8_mask_x86.cpp) both place their
// blocks' bytes around the CRs so; each calls it only inside its entries built for those
// instructions.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace textplug::host::line_end_shuffles {

// For each byte of LF bits of eight bytes, the shuffle that puts a CR before each LF: the places
// of the 8 to 16 bytes they become, each taking one of the eight bytes (0 to 7) or a CR (8).
inline constexpr std::array<std::array<std::uint8_t, 16>, 256> kCrsBeforeLfs = [] {
  std::array<std::array<std::uint8_t, 16>, 256> table{};
  for (unsigned lfs = 0; lfs < 256; ++lfs) {
    unsigned at = 0;
    for (std::uint8_t byte = 0; byte < 8; ++byte) {
      if ((lfs >> byte & 1) != 0) table[lfs][at++] = 8;
      table[lfs][at++] = byte;
    }
    while (at < 16) table[lfs][at++] = 8;
  }
  return table;
}();

// Copies the 64 bytes at `block`, whose LFs are `lfs`, to `to` with a CR before each LF; returns
// where the copy ends, and writes up to 8 bytes past it. Each group's place comes from the bits
// before it, not from the group before, so that the groups do not wait on each other.
[[gnu::target("ssse3,popcnt")]] inline char* InsertCrsByShuffles(const char* block,
                                                                 std::uint64_t lfs, char* to) {
  const __m128i crs = _mm_set1_epi8('\r');
  for (std::size_t group = 0; group < 64; group += 8) {
    const auto own = static_cast<std::uint8_t>(lfs >> group);
    const __m128i bytes =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + group)), crs);
    const __m128i places =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCrsBeforeLfs[own].data()));
    char* const at = to + group + std::popcount(lfs & ((std::uint64_t{1} << group) - 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(bytes, places));
  }
  return to + 64 + std::popcount(lfs);
}

}  // namespace textplug::host::line_end_shuffles
#endif

// A CR before each LF of a block of 64 bytes, without a branch on how many LFs it holds, which a
// text mixes at random: by a shuffle from a table for each eight bytes (SSSE3), or by one
// permutation and one compress for each 32 (AVX-512 VBMI and VBMI2). The line end conversion
// (host/line_ends.cpp) places its blocks' bytes around the CRs so, and the masked path
// (host/utf8_mask_x86.cpp) by the shuffles, which take a block that holds ideographic spaces
// faster there; each calls these only inside its entries built for those instructions.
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

// The same for the 64 bytes of `block`, 32 at a time: each byte doubled, the first of an LF's two
// made its CR, and the second of every other byte's two dropped; `lfs` none of the block's LFs
// (which then all stay as they are), or all of them. Writes up to 32 bytes past where the copy
// ends.
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")]] inline char* InsertCrsByDoubling(
    __m512i block, std::uint64_t lfs, char* to) {
  const std::uint64_t any = lfs != 0 ? ~std::uint64_t{0} : 0;
  constexpr std::uint64_t kEven = 0x5555555555555555;
  const __m512i doubling = _mm512_set_epi8(
      31, 31, 30, 30, 29, 29, 28, 28, 27, 27, 26, 26, 25, 25, 24, 24, 23, 23, 22, 22, 21, 21, 20,
      20, 19, 19, 18, 18, 17, 17, 16, 16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8,
      8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
  for (int half = 0; half < 2; ++half) {
    // The second half's bytes are the block's 32 to 63.
    const __m512i order = _mm512_add_epi8(doubling, _mm512_set1_epi8(static_cast<char>(32 * half)));
    // GCC's unmasked permutation reads a vector it leaves undefined.
    const __m512i doubled = _mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, order, block);
    const std::uint64_t doubledLfs =
        _mm512_mask_cmpeq_epi8_mask(any, doubled, _mm512_set1_epi8('\n'));
    const __m512i withCrs =
        _mm512_mask_mov_epi8(doubled, doubledLfs & kEven, _mm512_set1_epi8('\r'));
    const std::uint64_t kept = kEven | doubledLfs;
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(kept, withCrs));
    to += std::popcount(kept);
  }
  return to;
}

}  // namespace textplug::host::line_end_shuffles
#endif

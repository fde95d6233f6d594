// Finding the next byte that matters, many bytes at a time.
//
// Commands copy most of a text unchanged and act only at a few kinds of byte (line ends, tabs,
// blanks). NextSpecial skips to the next such byte, or to the text's NUL, a block at a time.
// Blocks are aligned, so a block never reaches into a page that holds no byte of the text, even
// where it reads past the NUL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/char_class.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textplug {

// Whether the lead-range run just before `p`, back to `start`, is odd: then `p` is the second
// byte of a two-byte character. A byte that is not a lead byte is never the first byte of one,
// so the run always begins on a character boundary.
inline bool IsSecondByte(const char* start, const char* p) {
  const char* q = p;
  while (q > start && IsLeadByte(static_cast<unsigned char>(q[-1]))) --q;
  return (p - q) % 2 == 1;
}

// At a CR: the length of the line end it starts (2 for CR LF, 1 for a CR that is the text's last
// byte), or 0 when it is an ordinary byte of its line.
inline std::size_t LineEndLength(const char* cr) {
  return cr[1] == '\n' ? 2 : cr[1] == '\0' ? 1 : 0;
}

namespace detail {

#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;

// Bit i set where block byte i is in the set. The set is small, so it is tested byte value by
// byte value; Values lists them, NUL first.
template <unsigned char... Values>
inline unsigned BlockMask(__m128i block) {
  __m128i hits = _mm_setzero_si128();
  ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(Values))))), ...);
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// Aligned loads may read bytes past the NUL inside the NUL's own block; that is safe, but the
// address sanitizer would object.
#if defined(__clang__) || defined(__GNUC__)
#define TEXTPLUG_BLOCK_READ __attribute__((no_sanitize("address")))
#else
#define TEXTPLUG_BLOCK_READ
#endif

template <unsigned char... Values>
TEXTPLUG_BLOCK_READ inline const char* NextOf(const char* from) {
  const auto address = reinterpret_cast<std::uintptr_t>(from);
  const char* block = reinterpret_cast<const char*>(address & ~std::uintptr_t{kBlock - 1});
  unsigned mask = BlockMask<0, Values...>(_mm_load_si128(reinterpret_cast<const __m128i*>(block)));
  mask &= ~0u << (address & (kBlock - 1));
  while (mask == 0) {
    block += kBlock;
    mask = BlockMask<0, Values...>(_mm_load_si128(reinterpret_cast<const __m128i*>(block)));
  }
  return block + __builtin_ctz(mask);
}
#else
template <unsigned char... Values>
inline const char* NextOf(const char* from) {
  while (true) {
    const auto b = static_cast<unsigned char>(*from);
    if (b == 0 || ((b == Values) || ...)) return from;
    ++from;
  }
}
#endif

}  // namespace detail

// The first byte at or after `from` that is one of Values, or the text's NUL.
template <unsigned char... Values>
inline const char* NextSpecial(const char* from) {
  return detail::NextOf<Values...>(from);
}

}  // namespace textplug

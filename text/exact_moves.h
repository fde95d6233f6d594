// Exact copies and fills of a few bytes with 16-byte moves, for the kernel sets' CopyExact and
// FillExact: the SSE2 sets' whole, and the wider sets' below their own vector's width.
#pragma once

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

namespace textplug::detail {

// Exactly `n` bytes, with 16-byte moves that overlap at the end where `n` is no multiple of 16:
// GCC makes plain copies and fills a call to the C library (x86-64) or a string move (32-bit
// x86), slow to start for the few bytes of a tab's spaces. Each 16 bytes moved in the loop is
// hidden from the compiler, which would otherwise make it such a move again. Always inline, so
// that the command loops keep their registers.
__attribute__((target("sse2"), always_inline)) inline void CopyExactSse2(char* to, const char* from,
                                                                         std::size_t n) {
  if (n >= 16) {
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16));
    for (; n > 16; n -= 16, to += 16, from += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      asm("" : "+x"(v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), last);
  } else if (n >= 8) {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
    const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + n - 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + n - 8), last);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

__attribute__((target("sse2"), always_inline)) inline void FillExactSse2(char* to, char b,
                                                                         std::size_t n) {
  __m128i bytes = _mm_set1_epi8(b);
  if (n >= 16) {
    for (; n > 16; n -= 16, to += 16) {
      asm("" : "+x"(bytes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), bytes);
  } else if (n >= 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + n - 8), bytes);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = b;
  }
}

}  // namespace textplug::detail
#endif

// The columns of the code points that are characters of their own, as the module counts their
// stand-ins, for the ways that work straight on UTF-8.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/clusters.h"
#include "host/stand_ins.h"

namespace textplug::host {

// The columns of each code point of the Basic Multilingual Plane that is a character of its own
// wherever it stands, its neighbours joining nothing: those of its stand-in, or 0 for one that
// may join its neighbours. Most kana and ideographs are found here, a byte each, shared by every
// thread: each code point is looked at when it is first met, by whichever thread meets it, and
// they all find the same.
class PlainCodePoints {
 public:
  static PlainCodePoints& Get() {
    static PlainCodePoints plain;
    return plain;
  }

  // The columns of `c` where it is plain and has been looked at, else 0 or more than 2.
  std::uint8_t Known(char32_t c) const { return columns_[c].load(std::memory_order_relaxed); }

  // The columns of `c` where it is plain, else 0.
  std::size_t Columns(char32_t c, StandIns& standIns) {
    std::uint8_t columns = Known(c);
    if (columns == kUnknown) [[unlikely]] {
      columns = Joiners::Get().Has(c) ? 0 : static_cast<std::uint8_t>(standIns.Packed(c) >> 16);
      columns_[c].store(columns, std::memory_order_relaxed);
    }
    return columns;
  }

 private:
  static constexpr std::uint8_t kUnknown = 0xFF;

  PlainCodePoints() {
    for (auto& columns : columns_) columns.store(kUnknown, std::memory_order_relaxed);
  }

  std::array<std::atomic<std::uint8_t>, 0x10000> columns_;
};

#if defined(__SSE2__)
// The code point of three bytes that would start at each byte of the 16 at `p`, where the text
// holds two more, into `codePoints`.
inline void ThreeByteCodePoints(const char* p, std::uint16_t* codePoints) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
  const auto of = [](__m128i first, __m128i second, __m128i third) {
    return _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(first, _mm_set1_epi16(0x0F)), 12),
                     _mm_slli_epi16(_mm_and_si128(second, _mm_set1_epi16(0x3F)), 6)),
        _mm_and_si128(third, _mm_set1_epi16(0x3F)));
  };
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(codePoints),
      of(_mm_unpacklo_epi8(b0, zero), _mm_unpacklo_epi8(b1, zero), _mm_unpacklo_epi8(b2, zero)));
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(codePoints + 8),
      of(_mm_unpackhi_epi8(b0, zero), _mm_unpackhi_epi8(b1, zero), _mm_unpackhi_epi8(b2, zero)));
}

#endif

}  // namespace textplug::host

// Finding the next byte that matters, many bytes at a time.
//
// Commands copy most of a text unchanged and act only at a few kinds of byte (line ends, tabs,
// blanks). SpecialScanner finds the next such byte, or the text's NUL, a block at a time.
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

// Aligned loads may read bytes past the NUL inside the NUL's own block; that is safe, but the
// address sanitizer would object.
#if defined(__clang__) || defined(__GNUC__)
#define TEXTPLUG_BLOCK_READ __attribute__((no_sanitize("address")))
#else
#define TEXTPLUG_BLOCK_READ
#endif

#if defined(__SSE2__)
constexpr std::size_t kBlock = 32;

// Bit i set where byte i of the 32-byte block at `block` is NUL or one of Values.
template <unsigned char... Values>
TEXTPLUG_BLOCK_READ inline std::uint32_t BlockMask(const char* block) {
  const auto* at = reinterpret_cast<const __m128i*>(block);
  const __m128i low = _mm_load_si128(at);
  const __m128i high = _mm_load_si128(at + 1);
  __m128i lowHits = _mm_cmpeq_epi8(low, _mm_setzero_si128());
  __m128i highHits = _mm_cmpeq_epi8(high, _mm_setzero_si128());
  ((lowHits = _mm_or_si128(lowHits, _mm_cmpeq_epi8(low, _mm_set1_epi8(static_cast<char>(Values))))),
   ...);
  ((highHits =
        _mm_or_si128(highHits, _mm_cmpeq_epi8(high, _mm_set1_epi8(static_cast<char>(Values))))),
   ...);
  return static_cast<std::uint32_t>(_mm_movemask_epi8(lowHits)) |
         static_cast<std::uint32_t>(_mm_movemask_epi8(highHits)) << 16;
}
#else
constexpr std::size_t kBlock = 32;

template <unsigned char... Values>
inline std::uint32_t BlockMask(const char* block) {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const auto b = static_cast<unsigned char>(block[i]);
    if (b == 0 || ((b == Values) || ...)) mask |= std::uint32_t{1} << i;
  }
  return mask;
}
#endif

inline const char* AlignedBlock(const char* p) {
  return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) &
                                       ~std::uintptr_t{kBlock - 1});
}

}  // namespace detail

// Walks forward through a text to each byte that is one of Values, or to the text's NUL, keeping
// the current block's findings so that several finds in one block cost one load.
template <unsigned char... Values>
class SpecialScanner {
 public:
  explicit SpecialScanner(const char* from) { Reload(from); }

  // The first such byte at or after `from`; `from` never moves backward, nor past the NUL.
  const char* Next(const char* from) {
    const auto offset = static_cast<std::size_t>(from - block_);
    if (offset >= detail::kBlock) {
      Reload(from);
    } else {
      mask_ &= ~std::uint32_t{0} << offset;
    }
    while (mask_ == 0) {
      block_ += detail::kBlock;
      mask_ = detail::BlockMask<Values...>(block_);
    }
    return block_ + __builtin_ctz(mask_);
  }

 private:
  void Reload(const char* from) {
    block_ = detail::AlignedBlock(from);
    mask_ = detail::BlockMask<Values...>(block_) & (~std::uint32_t{0} << (from - block_));
  }

  const char* block_ = nullptr;
  std::uint32_t mask_ = 0;
};

}  // namespace textplug

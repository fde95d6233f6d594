// Finding a bad block of UTF-8 with vectors.
//
// Most faults show in a pair of bytes: each byte and the byte before it. Every kind of fault is a
// condition on three halves of the pair, the high and low four bits of the byte before and the
// high four bits of the byte itself, and has one bit of its own. So three 16-entry tables, one for
// each half, looked up with a byte shuffle and ANDed, give every fault of every pair at once.
//
// What a pair cannot tell is whether a continuation byte after a continuation byte is the third or
// fourth byte of its character or one too many. The pair tables flag every such byte with their
// high bit; the byte is right exactly when the byte two before it starts a character of three or
// four bytes, or the byte three before one of four, and every byte that those lead bytes make
// a continuation must be one. Whatever does not match is a fault.
//
// A block of ASCII holds no fault, but a character that the block before it left unfinished
// ends there wrongly.
#include "host/utf8_blocks.h"

#if defined(TEXTPLUG_UTF8_BLOCKS)
#include <immintrin.h>

#include <array>
#include <cstdint>

namespace textplug::host::utf8_blocks {
namespace {

// Each nibble value from `first` to `last` as a bit of a 16-bit set.
constexpr std::uint16_t Nibbles(unsigned first, unsigned last) {
  std::uint16_t set = 0;
  for (unsigned v = first; v <= last; ++v) set = static_cast<std::uint16_t>(set | 1U << v);
  return set;
}

constexpr std::uint16_t kAnyNibble = Nibbles(0, 15);
constexpr std::uint16_t kContinuationHigh = Nibbles(8, 11);  // 0x80-0xBF

// A kind of fault of a byte after the byte before it: its bit, and the values the byte before's
// high and low halves and the byte's own high half take in it.
struct PairFault {
  std::uint8_t bit;
  std::uint16_t beforeHigh;
  std::uint16_t beforeLow;
  std::uint16_t high;
};

constexpr std::uint8_t kSecondContinuation = 0x80;

constexpr std::array<PairFault, 8> kPairFaults = {{
    // A lead byte not followed by a continuation byte.
    {0x01, Nibbles(12, 15), kAnyNibble,
     static_cast<std::uint16_t>(Nibbles(0, 7) | Nibbles(12, 15))},
    // A continuation byte after ASCII.
    {0x02, Nibbles(0, 7), kAnyNibble, kContinuationHigh},
    // 0xC0 and 0xC1, which only start overlong forms of ASCII.
    {0x04, Nibbles(12, 12), Nibbles(0, 1), kContinuationHigh},
    // 0xE0 0x80-0x9F: a three-byte form of a character below U+0800.
    {0x08, Nibbles(14, 14), Nibbles(0, 0), Nibbles(8, 9)},
    // 0xED 0xA0-0xBF: a surrogate.
    {0x10, Nibbles(14, 14), Nibbles(13, 13), Nibbles(10, 11)},
    // 0xF4 0x90-0xBF and 0xF5-0xFF 0x90-0xBF: past U+10FFFF.
    {0x20, Nibbles(15, 15), Nibbles(4, 15), Nibbles(9, 11)},
    // 0xF0 0x80-0x8F, a four-byte form of a character below U+10000, and 0xF5-0xFF 0x80-0x8F,
    // past U+10FFFF.
    {0x40, Nibbles(15, 15), static_cast<std::uint16_t>(Nibbles(0, 0) | Nibbles(5, 15)),
     Nibbles(8, 8)},
    // A continuation byte after a continuation byte, a fault unless the character is long enough.
    {kSecondContinuation, kContinuationHigh, kAnyNibble, kContinuationHigh},
}};

// The table for one half: for each value of the half, the bits of the faults it can take part in.
template <std::uint16_t PairFault::*Half>
constexpr std::array<std::uint8_t, 16> HalfTable() {
  std::array<std::uint8_t, 16> table{};
  for (unsigned v = 0; v < 16; ++v) {
    for (const PairFault& fault : kPairFaults) {
      if ((fault.*Half >> v & 1) != 0) table[v] = static_cast<std::uint8_t>(table[v] | fault.bit);
    }
  }
  return table;
}

alignas(16) constexpr std::array<std::uint8_t, 16> kBeforeHigh =
    HalfTable<&PairFault::beforeHigh>();
alignas(16) constexpr std::array<std::uint8_t, 16> kBeforeLow = HalfTable<&PairFault::beforeLow>();
alignas(16) constexpr std::array<std::uint8_t, 16> kHigh = HalfTable<&PairFault::high>();

// A lead byte in the last three bytes of a vector of `width` bytes that asks for more bytes than
// the vector has left: saturating subtraction of these leaves a byte that is not zero.
template <std::size_t Width>
constexpr std::array<std::uint8_t, Width> UnfinishedBounds() {
  std::array<std::uint8_t, Width> bounds{};
  for (std::uint8_t& b : bounds) b = 0xFF;
  bounds[Width - 3] = 0xF0 - 1;  // four bytes, three from the end
  bounds[Width - 2] = 0xE0 - 1;  // three or four, two from the end
  bounds[Width - 1] = 0xC0 - 1;  // any lead byte, at the end
  return bounds;
}

alignas(64) constexpr std::array<std::uint8_t, 16> kUnfinished16 = UnfinishedBounds<16>();
alignas(64) constexpr std::array<std::uint8_t, 32> kUnfinished32 = UnfinishedBounds<32>();
alignas(64) constexpr std::array<std::uint8_t, 64> kUnfinished64 = UnfinishedBounds<64>();

// Saturating subtraction of these from the byte two before, and from the byte three before,
// leaves the high bit set where that byte starts a character of three or four bytes, or of four.
constexpr char kThreeOrFourBelow = static_cast<char>(0xE0 - 0x80);
constexpr char kFourBelow = static_cast<char>(0xF0 - 0x80);

constexpr char Signed(std::uint8_t b) { return static_cast<char>(b); }

// Each set's kernel loads its tables and constants once, before its loop, and hands them to the
// function that finds the faults of one vector.

// ---- SSSE3 and SSE4.1

#define TEXTPLUG_SSE4 gnu::target("ssse3,sse4.1")

[[TEXTPLUG_SSE4]] inline __m128i Load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

struct Sse4Constants {
  __m128i beforeHigh, beforeLow, high, nibble, threeOrFourBelow, fourBelow, second, unfinished;
};

[[TEXTPLUG_SSE4]] inline Sse4Constants MakeSse4Constants() {
  return {Load16(kBeforeHigh.data()),
          Load16(kBeforeLow.data()),
          Load16(kHigh.data()),
          _mm_set1_epi8(0x0F),
          _mm_set1_epi8(kThreeOrFourBelow),
          _mm_set1_epi8(kFourBelow),
          _mm_set1_epi8(Signed(kSecondContinuation)),
          Load16(kUnfinished16.data())};
}

// The faults of the 16 bytes `now`, `before` being the 16 before them.
[[TEXTPLUG_SSE4]] inline __m128i Faults16(__m128i now, __m128i before, const Sse4Constants& k) {
  const __m128i prev1 = _mm_alignr_epi8(now, before, 15);
  const __m128i pairs = _mm_and_si128(
      _mm_and_si128(
          _mm_shuffle_epi8(k.beforeHigh, _mm_and_si128(_mm_srli_epi16(prev1, 4), k.nibble)),
          _mm_shuffle_epi8(k.beforeLow, _mm_and_si128(prev1, k.nibble))),
      _mm_shuffle_epi8(k.high, _mm_and_si128(_mm_srli_epi16(now, 4), k.nibble)));
  const __m128i prev2 = _mm_alignr_epi8(now, before, 14);
  const __m128i prev3 = _mm_alignr_epi8(now, before, 13);
  const __m128i longEnough = _mm_and_si128(
      _mm_or_si128(_mm_subs_epu8(prev2, k.threeOrFourBelow), _mm_subs_epu8(prev3, k.fourBelow)),
      k.second);
  return _mm_xor_si128(pairs, longEnough);
}

}  // namespace

[[TEXTPLUG_SSE4]] std::size_t FirstBadBlockSse4(const char* text, std::size_t size) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  const Sse4Constants k = MakeSse4Constants();
  __m128i before = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + kBlockSize <= size; i += kBlockSize) {
    const __m128i a = Load16(p + i);
    const __m128i b = Load16(p + i + 16);
    const __m128i c = Load16(p + i + 32);
    const __m128i d = Load16(p + i + 48);
    __m128i faults;
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
      faults = _mm_subs_epu8(before, k.unfinished);
    } else {
      faults = _mm_or_si128(_mm_or_si128(Faults16(a, before, k), Faults16(b, a, k)),
                            _mm_or_si128(Faults16(c, b, k), Faults16(d, c, k)));
    }
    if (_mm_testz_si128(faults, faults) == 0) return i;
    before = d;
  }
  return i;
}

namespace {

// ---- AVX2

#define TEXTPLUG_AVX2 gnu::target("avx2")

[[TEXTPLUG_AVX2]] inline __m256i Load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[TEXTPLUG_AVX2]] inline __m256i Table32(const std::array<std::uint8_t, 16>& table) {
  return _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(table.data())));
}

struct Avx2Constants {
  __m256i beforeHigh, beforeLow, high, nibble, threeOrFourBelow, fourBelow, second, unfinished;
};

[[TEXTPLUG_AVX2]] inline Avx2Constants MakeAvx2Constants() {
  return {Table32(kBeforeHigh),
          Table32(kBeforeLow),
          Table32(kHigh),
          _mm256_set1_epi8(0x0F),
          _mm256_set1_epi8(kThreeOrFourBelow),
          _mm256_set1_epi8(kFourBelow),
          _mm256_set1_epi8(Signed(kSecondContinuation)),
          Load32(kUnfinished32.data())};
}

// The faults of the 32 bytes `now`, `before` being the 32 before them. A byte shuffle and an
// alignment work within each 16-byte lane, so the bytes before each lane are put in place first.
[[TEXTPLUG_AVX2]] inline __m256i Faults32(__m256i now, __m256i before, const Avx2Constants& k) {
  const __m256i lanesBefore = _mm256_permute2x128_si256(before, now, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(now, lanesBefore, 15);
  const __m256i pairs = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(k.beforeHigh,
                                           _mm256_and_si256(_mm256_srli_epi16(prev1, 4), k.nibble)),
                       _mm256_shuffle_epi8(k.beforeLow, _mm256_and_si256(prev1, k.nibble))),
      _mm256_shuffle_epi8(k.high, _mm256_and_si256(_mm256_srli_epi16(now, 4), k.nibble)));
  const __m256i prev2 = _mm256_alignr_epi8(now, lanesBefore, 14);
  const __m256i prev3 = _mm256_alignr_epi8(now, lanesBefore, 13);
  const __m256i longEnough =
      _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(prev2, k.threeOrFourBelow),
                                       _mm256_subs_epu8(prev3, k.fourBelow)),
                       k.second);
  return _mm256_xor_si256(pairs, longEnough);
}

}  // namespace

[[TEXTPLUG_AVX2]] std::size_t FirstBadBlockAvx2(const char* text, std::size_t size) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  const Avx2Constants k = MakeAvx2Constants();
  __m256i before = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + kBlockSize <= size; i += kBlockSize) {
    const __m256i a = Load32(p + i);
    const __m256i b = Load32(p + i + 32);
    __m256i faults;
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
      faults = _mm256_subs_epu8(before, k.unfinished);
    } else {
      faults = _mm256_or_si256(Faults32(a, before, k), Faults32(b, a, k));
    }
    if (_mm256_testz_si256(faults, faults) == 0) return i;
    before = b;
  }
  return i;
}

namespace {

// ---- AVX-512 F and BW

#define TEXTPLUG_AVX512 gnu::target("avx512f,avx512bw")

// A table in each of the four lanes. (The forms without a mask of this broadcast and of the
// alignment of whole lanes start, in GCC's headers, from an undefined vector that its
// -Wmaybe-uninitialized takes for a fault; the forms with a mask of all ones do not.)
[[TEXTPLUG_AVX512]] inline __m512i Table64(const std::array<std::uint8_t, 16>& table) {
  return _mm512_maskz_broadcast_i32x4(
      0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(table.data())));
}

struct Avx512Constants {
  __m512i beforeHigh, beforeLow, high, nibble, threeOrFourBelow, fourBelow, second, unfinished;
};

[[TEXTPLUG_AVX512]] inline Avx512Constants MakeAvx512Constants() {
  return {Table64(kBeforeHigh),
          Table64(kBeforeLow),
          Table64(kHigh),
          _mm512_set1_epi8(0x0F),
          _mm512_set1_epi8(kThreeOrFourBelow),
          _mm512_set1_epi8(kFourBelow),
          _mm512_set1_epi8(Signed(kSecondContinuation)),
          _mm512_loadu_si512(kUnfinished64.data())};
}

// The faults of the 64 bytes `now`, `before` being the 64 before them: as with AVX2, the bytes
// before each 16-byte lane are put in place first.
[[TEXTPLUG_AVX512]] inline __m512i Faults64(__m512i now, __m512i before, const Avx512Constants& k) {
  const __m512i lanesBefore = _mm512_maskz_alignr_epi64(0xFF, now, before, 6);
  const __m512i prev1 = _mm512_alignr_epi8(now, lanesBefore, 15);
  const __m512i pairs = _mm512_and_si512(
      _mm512_and_si512(_mm512_shuffle_epi8(k.beforeHigh,
                                           _mm512_and_si512(_mm512_srli_epi16(prev1, 4), k.nibble)),
                       _mm512_shuffle_epi8(k.beforeLow, _mm512_and_si512(prev1, k.nibble))),
      _mm512_shuffle_epi8(k.high, _mm512_and_si512(_mm512_srli_epi16(now, 4), k.nibble)));
  const __m512i prev2 = _mm512_alignr_epi8(now, lanesBefore, 14);
  const __m512i prev3 = _mm512_alignr_epi8(now, lanesBefore, 13);
  const __m512i longEnough =
      _mm512_and_si512(_mm512_or_si512(_mm512_subs_epu8(prev2, k.threeOrFourBelow),
                                       _mm512_subs_epu8(prev3, k.fourBelow)),
                       k.second);
  return _mm512_xor_si512(pairs, longEnough);
}

}  // namespace

[[TEXTPLUG_AVX512]] std::size_t FirstBadBlockAvx512(const char* text, std::size_t size) {
  const Avx512Constants k = MakeAvx512Constants();
  __m512i before = _mm512_setzero_si512();
  std::size_t i = 0;
  for (; i + kBlockSize <= size; i += kBlockSize) {
    const __m512i a = _mm512_loadu_si512(text + i);
    const __m512i faults = _mm512_movepi8_mask(a) == 0 ? _mm512_subs_epu8(before, k.unfinished)
                                                       : Faults64(a, before, k);
    if (_mm512_test_epi8_mask(faults, faults) != 0) return i;
    before = a;
  }
  return i;
}

}  // namespace textplug::host::utf8_blocks
#endif

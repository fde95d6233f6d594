// The block primitives (see text/kernels.h) with AVX2, BMI1 and BMI2 (the x86-64-v3 level), as
// inline code. A command loop runs with them only inside RunAvx2, which the compiler builds for
// that instruction set as a whole and which RunFastest calls only on a processor that has it.
//
// AVX2 has no instruction that compacts a vector. A block is compacted 8 bytes at a time instead:
// a table gives, for each of the 256 ways to keep some of 8 bytes, the shuffle that moves the
// kept ones to the front, and each 8 bytes so moved is stored where the kept bytes before it end.
//
// BMI2's pdep and pext are one quick instruction on most processors, but microcode that takes
// tens to hundreds of cycles on AMD's before Zen 3; the set comes in two forms, and on those
// processors runs the one that does without them (kBitDeposit false).
#pragma once

#if defined(TEXTPLUG_HAVE_AVX2)
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/bits.h"
#include "text/columns.h"
#include "text/compact.h"
#include "text/exact_moves.h"
#include "text/kernel_tables.h"
#include "text/raw_masks.h"

#define TEXTPLUG_AVX2 target("avx2,bmi,bmi2,popcnt")

namespace textplug {

// Whether this processor has every instruction set that TEXTPLUG_AVX2 names.
bool HasAvx2();

// Whether pdep and pext are quick on this processor.
bool HasQuickBitDeposit();

namespace avx2 {

// For each way `m` to keep some of 8 bytes: where each kept byte comes from, in order, then
// 0x80 (a byte that a shuffle clears); in `high` for the upper 8 bytes of a 16-byte lane.
struct CompactTable {
  unsigned char low[256][8];
  unsigned char high[256][8];
};

constexpr CompactTable MakeCompactTable() {
  CompactTable table{};
  for (std::size_t m = 0; m < 256; ++m) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      if ((m >> i & 1) == 0) continue;
      table.low[m][n] = static_cast<unsigned char>(i);
      table.high[m][n] = static_cast<unsigned char>(i + 8);
      ++n;
    }
    for (; n < 8; ++n) table.low[m][n] = table.high[m][n] = 0x80;
  }
  return table;
}

alignas(64) inline constexpr CompactTable kCompact = MakeCompactTable();

// For each 8 bits: the positions of those set, in order, as 16-bit numbers (ListBits).
alignas(64) inline constexpr std::array<std::array<std::uint16_t, 8>, 256> kBitPositions = [] {
  std::array<std::array<std::uint16_t, 8>, 256> table{};
  for (std::size_t m = 0; m < 256; ++m) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      if ((m >> i & 1) != 0) table[m][n++] = static_cast<std::uint16_t>(i);
    }
  }
  return table;
}();

// StopEnds' six classes of restarts in the lanes of two vectors (see Avx2Kernels::StopEnds):
// lane r holds the residue r + shift modulo 6, for r from 0 to 5, and the two lanes left none.
constexpr std::array<std::uint64_t, 8> ResidueLanes(std::size_t shift) {
  std::array<std::uint64_t, 8> lanes{};
  for (std::size_t r = 0; r < TabWidth; ++r) lanes[r] = ResidueBits((r + shift) % TabWidth);
  return lanes;
}
alignas(64) inline constexpr std::array<std::uint64_t, 8> kOwnLanes = ResidueLanes(0);
alignas(64) inline constexpr std::array<std::uint64_t, 8> kEndLanes = ResidueLanes(TabWidth - 1);

__attribute__((TEXTPLUG_AVX2)) inline __m128i Row8(const unsigned char (&row)[8]) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
}

// The shuffle that compacts each 8 bytes of 32, of which `keep` selects those kept: each 8 to
// the front of its own 8.
__attribute__((TEXTPLUG_AVX2)) inline __m256i CompactControl(std::uint32_t keep) {
  const __m128i lane0 =
      _mm_unpacklo_epi64(Row8(kCompact.low[keep & 0xFF]), Row8(kCompact.high[keep >> 8 & 0xFF]));
  const __m128i lane1 =
      _mm_unpacklo_epi64(Row8(kCompact.low[keep >> 16 & 0xFF]), Row8(kCompact.high[keep >> 24]));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lane0), lane1, 1);
}

// How many of `keep` lie below byte 8 * i of the block, for i from 0 to 7. On 32-bit x86 each
// half is counted on its own, with no 64-bit shift.
__attribute__((TEXTPLUG_AVX2)) inline unsigned KeptBefore(std::uint64_t keep, unsigned i) {
#if defined(__i386__)
  const auto low = static_cast<std::uint32_t>(keep);
  const auto high = static_cast<std::uint32_t>(keep >> 32);
  if (i == 0) return 0;
  if (i < 4) return static_cast<unsigned>(_mm_popcnt_u32(low << (32 - 8 * i)));
  const auto below = static_cast<unsigned>(_mm_popcnt_u32(low));
  return i == 4 ? below : below + static_cast<unsigned>(_mm_popcnt_u32(high << (64 - 8 * i)));
#else
  return i == 0 ? 0 : bits::Popcount(keep << (64 - 8 * i));
#endif
}

// Stores the two 8-byte halves of `v` at `low` and `high`.
__attribute__((TEXTPLUG_AVX2)) inline void StoreHalves(char* low, char* high, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(low), v);
  _mm_storeh_pi(reinterpret_cast<__m64*>(high), _mm_castsi128_ps(v));
}

// Writes the bytes of the 64 in `first` and `second` that `keep` selects to `out`, in order, and
// returns how many; it writes up to 64 bytes at `out` whatever it keeps. Each 8 bytes, moved to
// the front of its own 8, is stored where the kept bytes before it end, over what the store
// before it wrote past them.
__attribute__((TEXTPLUG_AVX2)) inline std::size_t CompactVectors(__m256i first, __m256i second,
                                                                 std::uint64_t keep, char* out) {
  const __m256i a = _mm256_shuffle_epi8(first, CompactControl(static_cast<std::uint32_t>(keep)));
  const __m256i b =
      _mm256_shuffle_epi8(second, CompactControl(static_cast<std::uint32_t>(keep >> 32)));
  StoreHalves(out, out + KeptBefore(keep, 1), _mm256_castsi256_si128(a));
  StoreHalves(out + KeptBefore(keep, 2), out + KeptBefore(keep, 3), _mm256_extracti128_si256(a, 1));
  StoreHalves(out + KeptBefore(keep, 4), out + KeptBefore(keep, 5), _mm256_castsi256_si128(b));
  StoreHalves(out + KeptBefore(keep, 6), out + KeptBefore(keep, 7), _mm256_extracti128_si256(b, 1));
  return bits::Popcount(keep);
}

// 0xFF in each byte of 32 whose bit is set in `bits`.
__attribute__((TEXTPLUG_AVX2)) inline __m256i ByteMask(std::uint32_t bits) {
  const __m256i spread =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                          _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                           2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// The 32 bytes at `at` with those of `toTab` made tabs and those of `toSpace` spaces.
__attribute__((TEXTPLUG_AVX2, no_sanitize("address"))) inline __m256i RewrittenHalf(
    const char* at, std::uint32_t toTab, std::uint32_t toSpace) {
  const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i tabbed = _mm256_blendv_epi8(v, _mm256_set1_epi8('\t'), ByteMask(toTab));
  return _mm256_blendv_epi8(tabbed, _mm256_set1_epi8(' '), ByteMask(toSpace));
}

// 0xFF in each byte of 32 in [low, high], unsigned: the range moved to the bottom of the signed
// bytes, where one signed comparison takes it.
__attribute__((TEXTPLUG_AVX2)) inline __m256i InRange(__m256i v, unsigned char low,
                                                      unsigned char high) {
  const __m256i moved = _mm256_add_epi8(v, _mm256_set1_epi8(static_cast<char>(0x80 - low)));
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(-127 + (high - low))), moved);
}

// 0xFF in each byte of 32 that is a lead byte of code page 932. With bit 5 flipped, its two
// ranges 0x81-0x9F and 0xE0-0xFC become the one range 0xA1-0xDC.
__attribute__((TEXTPLUG_AVX2)) inline __m256i Cp932Lead(__m256i v) {
  return InRange(_mm256_xor_si256(v, _mm256_set1_epi8(0x20)), 0xA1, 0xDC);
}

__attribute__((TEXTPLUG_AVX2)) inline __m256i Equal(__m256i v, char c) {
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}

// A bit for each byte of 32 that is 0xFF.
__attribute__((TEXTPLUG_AVX2)) inline std::uint64_t Bits(__m256i v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

}  // namespace avx2

template <bool kBitDeposit>
struct Avx2Kernels {
  // Reads the whole aligned block, which may reach past the NUL but not past its page.
  __attribute__((TEXTPLUG_AVX2, no_sanitize("address"))) static RawMasks Classify(const char* at,
                                                                                  bool cp932Leads) {
    RawMasks m{};
    // Lead bytes are found whether asked for or not and then dropped, without a branch.
    const std::uint64_t leads = std::uint64_t{0} - static_cast<std::uint64_t>(cp932Leads);
    for (int half = 0; half < 2; ++half) {
      const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(at) + half);
      const int shift = 32 * half;
      const __m256i space = avx2::Equal(v, ' ');
      m.nul |= avx2::Bits(avx2::Equal(v, '\0')) << shift;
      m.cr |= avx2::Bits(avx2::Equal(v, '\r')) << shift;
      m.lf |= avx2::Bits(avx2::Equal(v, '\n')) << shift;
      m.space |= avx2::Bits(space) << shift;
      m.tab |= avx2::Bits(avx2::Equal(v, '\t')) << shift;
      m.blank |= avx2::Bits(_mm256_or_si256(space, avx2::InRange(v, 0x09, 0x0D))) << shift;
      m.at |= avx2::Bits(avx2::Equal(v, '@')) << shift;
      m.x81 |= avx2::Bits(avx2::Equal(v, '\x81')) << shift;
      m.lead |= (avx2::Bits(avx2::Cp932Lead(v)) & leads) << shift;
    }
    return m;
  }

  // Compact and Rewrite read the whole aligned block too.
  __attribute__((TEXTPLUG_AVX2, no_sanitize("address"))) static std::size_t Compact(
      const char* in, std::uint64_t keep, char* out) {
    const auto* block = reinterpret_cast<const __m256i*>(in);
    return avx2::CompactVectors(_mm256_load_si256(block), _mm256_load_si256(block + 1), keep, out);
  }

  __attribute__((TEXTPLUG_AVX2, no_sanitize("address"))) static std::size_t Rewrite(
      const char* in, std::uint64_t keep, std::uint64_t toTab, std::uint64_t toSpace, char* out) {
    return avx2::CompactVectors(
        avx2::RewrittenHalf(in, static_cast<std::uint32_t>(toTab),
                            static_cast<std::uint32_t>(toSpace)),
        avx2::RewrittenHalf(in + 32, static_cast<std::uint32_t>(toTab >> 32),
                            static_cast<std::uint32_t>(toSpace >> 32)),
        keep, out);
  }

  // The last block's kept bytes, compacted aside and then copied: exactly those are written.
  __attribute__((TEXTPLUG_AVX2)) static std::size_t CompactLast(const char* in, std::uint64_t keep,
                                                                char* out) {
    char kept[64];
    const std::size_t n = Compact(in, keep, kept);
    CopyExact(out, kept, n);
    return n;
  }

  __attribute__((TEXTPLUG_AVX2)) static std::size_t RewriteLast(const char* in, std::uint64_t keep,
                                                                std::uint64_t toTab,
                                                                std::uint64_t toSpace, char* out) {
    char kept[64];
    const std::size_t n = Rewrite(in, keep, toTab, toSpace, kept);
    CopyExact(out, kept, n);
    return n;
  }

  // Exactly `n` bytes, with 32-byte moves that overlap at the end where `n` is no multiple of 32,
  // and the SSE2 set's moves below 32 bytes: without a call, which would cost the command loop its
  // registers. Each 32 bytes moved is hidden from the compiler, which would otherwise make the
  // loop a call to memcpy.
  __attribute__((TEXTPLUG_AVX2)) static void CopyExact(char* to, const char* from, std::size_t n) {
    if (n < 32) {
      detail::CopyExactSse2(to, from, n);
      return;
    }
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + n - 32));
    for (; n > 32; n -= 32, to += 32, from += 32) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
      asm("" : "+x"(v));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + n - 32), last);
  }

  __attribute__((TEXTPLUG_AVX2)) static void FillExact(char* to, char b, std::size_t n) {
    if (n < 32) {
      detail::FillExactSse2(to, b, n);
      return;
    }
    __m256i bytes = _mm256_set1_epi8(b);
    for (; n > 32; n -= 32, to += 32) {
      asm("" : "+x"(bytes));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + n - 32), bytes);
  }

  // As the plain LowestBit. The instruction gives 64 for no bit by itself, so the compiler sees
  // no case to branch on.
  __attribute__((TEXTPLUG_AVX2)) static std::size_t LowestBit(std::uint64_t bits) {
    return bits::Tzcnt(bits);
  }

  // As the plain CompactBits: one pext, or without it the bits taken one at a time.
  __attribute__((TEXTPLUG_AVX2)) static std::uint64_t CompactBits(std::uint64_t bits,
                                                                  std::uint64_t keep) {
    if constexpr (kBitDeposit) {
      return bits::Pext(bits, keep);
    } else {
      return CompactBitsByBit(bits, keep);
    }
  }

  // As the plain RunsBefore, where it is worked out the same way without pdep and pext. With
  // them, each end's stretch runs from the bit above the last bit before it that is no bit of
  // `runs` (found among those bits by extracting, shifting by one and depositing), or from bit 0
  // when there is none; a stretch is that end's bit less its start.
  __attribute__((TEXTPLUG_AVX2)) static std::uint64_t RunsBefore(std::uint64_t runs,
                                                                 std::uint64_t ends) {
    if constexpr (kBitDeposit) {
      const std::uint64_t others = ~runs;
      const std::uint64_t before = bits::PreviousAmong(ends, others);
      const auto fromStart =
          static_cast<std::uint64_t>((others & (std::uint64_t{0} - others) & ends) != 0);
      return ends - (before << 1) - fromStart;
    } else {
      const std::uint64_t backwards = ReverseBits(runs);
      const std::uint64_t starts = ReverseBits(ends) << 1 & backwards;
      return ReverseBits(backwards & ~(backwards + starts));
    }
  }

  // Bit i moved to bit 63 - i.
  __attribute__((TEXTPLUG_AVX2)) static std::uint64_t ReverseBits(std::uint64_t bits) {
    bits = __builtin_bswap64(bits);
    bits = (bits & 0x0F0F0F0F0F0F0F0F) << 4 | (bits >> 4 & 0x0F0F0F0F0F0F0F0F);
    bits = (bits & 0x3333333333333333) << 2 | (bits >> 2 & 0x3333333333333333);
    return (bits & 0x5555555555555555) << 1 | (bits >> 1 & 0x5555555555555555);
  }

  // As the plain StopEnds, with its six classes of restarts in six lanes of two vectors: the six
  // additions at once, and the lanes' stop ends joined at the end.
  __attribute__((TEXTPLUG_AVX2)) static std::uint64_t StopEnds(std::uint64_t restarts,
                                                               std::size_t phase) {
    const __m256i all = _mm256_set1_epi64x(static_cast<long long>(restarts));
    const __m256i ones = _mm256_set1_epi64x(-1);
    const auto* ownLanes = reinterpret_cast<const __m256i*>(avx2::kOwnLanes.data());
    const auto* endLanes = reinterpret_cast<const __m256i*>(avx2::kEndLanes.data());
    __m256i ends = _mm256_setzero_si256();
    for (int half = 0; half < 2; ++half) {
      const __m256i own = _mm256_and_si256(all, _mm256_load_si256(ownLanes + half));
      const __m256i through = _mm256_xor_si256(_mm256_andnot_si256(own, all), ones);  // own | ~all
      const __m256i sum = _mm256_add_epi64(through, own);
      const __m256i carries = _mm256_xor_si256(_mm256_xor_si256(sum, through), own);
      const __m256i stretches = _mm256_or_si256(_mm256_andnot_si256(all, carries), own);
      ends = _mm256_or_si256(ends, _mm256_and_si256(stretches, _mm256_load_si256(endLanes + half)));
    }
    const __m128i two =
        _mm_or_si128(_mm256_castsi256_si128(ends), _mm256_extracti128_si256(ends, 1));
    const std::uint64_t beforeFirst = (restarts & (std::uint64_t{0} - restarts)) - 1;
    return bits::Low64(_mm_or_si128(two, _mm_unpackhi_epi64(two, two))) |
           (beforeFirst & kPhaseEnds[phase]);
  }

  // As the plain Move64, under the same rules.
  __attribute__((TEXTPLUG_AVX2, no_sanitize("address"))) static void Move64(char* to,
                                                                            const char* from) {
    const auto* source = reinterpret_cast<const __m256i*>(from);
    auto* target = reinterpret_cast<__m256i*>(to);
    const __m256i first = _mm256_loadu_si256(source);
    const __m256i second = _mm256_loadu_si256(source + 1);
    _mm256_storeu_si256(target, first);
    _mm256_storeu_si256(target + 1, second);
  }

  __attribute__((TEXTPLUG_AVX2)) static void Fill64(char* to, char b) {
    const __m256i bytes = _mm256_set1_epi8(b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to) + 1, bytes);
  }
};

// Runs Loop::Run<Avx2Kernels<kBitDeposit>>, with everything it calls built in for AVX2.
template <class Loop, bool kBitDeposit>
__attribute__((TEXTPLUG_AVX2, flatten)) void RunAvx2With(char* result, const char* input) {
  Loop::template Run<Avx2Kernels<kBitDeposit>>(result, input);
}

// Runs Loop with the AVX2 kernels: with pdep and pext where they are quick.
template <class Loop>
void RunAvx2(char* result, const char* input) {
  if (HasQuickBitDeposit()) {
    RunAvx2With<Loop, true>(result, input);
  } else {
    RunAvx2With<Loop, false>(result, input);
  }
}

}  // namespace textplug
#endif

// The block primitives that the commands' loops are built on, in sets: the plain one here, for
// every processor (SSE2 on x86-64), one for SSE2 on a processor that may lack it (32-bit x86),
// one for AVX2 (text/kernels_avx2.h) and one for AVX-512 (text/kernels_avx512.h). Each command
// loop is a template over the set, and RunFastest runs it with the set chosen: the best this
// processor has, unless another is forced (text/kernel_set.h).
//
// What a set has is the concept BlockKernels (text/block_kernels.h). Folding's tab rows for the
// AVX2 and AVX-512 sets are beside folding, in commands/fold_tab_rows.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

#include "text/bit_scan.h"
#include "text/bits.h"
#include "text/block_kernels.h"
#include "text/blocks.h"
#include "text/columns.h"
#include "text/compact.h"
#include "text/exact_moves.h"
#include "text/kernel_set.h"
#include "text/kernel_tables.h"
#include "text/kernels_avx2.h"
#include "text/kernels_avx512.h"
#include "text/raw_masks.h"

namespace textplug {

struct PlainKernels {
  static RawMasks Classify(const char* at, bool cp932Leads) {
    return detail::ClassifyPortable(at, cp932Leads);
  }

  static std::size_t Compact(const char* in, std::uint64_t keep, char* out) {
    return CompactBlockPortable(in, keep, out);
  }

  static std::size_t Rewrite(const char* in, std::uint64_t keep, std::uint64_t toTab,
                             std::uint64_t toSpace, char* out) {
    return RewriteBlockPortable(in, keep, toTab, toSpace, out);
  }

  static std::size_t CompactLast(const char* in, std::uint64_t keep, char* out) {
    return CompactLastBlock(in, keep, out);
  }

  static std::size_t RewriteLast(const char* in, std::uint64_t keep, std::uint64_t toTab,
                                 std::uint64_t toSpace, char* out) {
    return RewriteLastBlock(in, keep, toTab, toSpace, out);
  }

  // The position of the lowest bit set, 64 for none.
  static std::size_t LowestBit(std::uint64_t bits) {
    return bits != 0 ? static_cast<std::size_t>(LowestSetBit(bits)) : 64;
  }

  // Writes exactly `n` bytes: a copy of those at `from`, or `n` copies of `b`.
#if defined(__SSE2__)
  static void CopyExact(char* to, const char* from, std::size_t n) {
    detail::CopyExactSse2(to, from, n);
  }
  static void FillExact(char* to, char b, std::size_t n) { detail::FillExactSse2(to, b, n); }
#else
  static void CopyExact(char* to, const char* from, std::size_t n) { std::memcpy(to, from, n); }
  static void FillExact(char* to, char b, std::size_t n) { std::memset(to, b, n); }
#endif

  static std::uint64_t CompactBits(std::uint64_t bits, std::uint64_t keep) {
    return CompactBitsPortable(bits, keep);
  }

  // The bits of `runs` in the stretches that stop right below a bit of `ends`, which are no
  // bits of `runs`. Read backwards, such a stretch starts right after its end, and adding its
  // first bit carries through exactly the stretch.
  static std::uint64_t RunsBefore(std::uint64_t runs, std::uint64_t ends) {
#if defined(__i386__)
    // On 32-bit x86 in 32-bit halves, which GCC would otherwise reverse and add in vector
    // registers and move back and forth: read backwards, the high half comes first, and its
    // addition carries into the low half's.
    const auto half = [](std::uint64_t bits, int i) {
      return static_cast<std::uint32_t>(bits >> (32 * i));
    };
    const std::uint32_t backFirst = ReverseHalf(half(runs, 1));
    const std::uint32_t backSecond = ReverseHalf(half(runs, 0));
    const std::uint32_t endsFirst = ReverseHalf(half(ends, 1));
    const std::uint32_t endsSecond = ReverseHalf(half(ends, 0));
    const std::uint32_t startsFirst = endsFirst << 1 & backFirst;
    const std::uint32_t startsSecond = (endsSecond << 1 | endsFirst >> 31) & backSecond;
    std::uint32_t sumFirst = 0;
    const bool carry = __builtin_add_overflow(backFirst, startsFirst, &sumFirst);
    const std::uint32_t sumSecond = backSecond + startsSecond + (carry ? 1 : 0);
    return std::uint64_t{ReverseHalf(backFirst & ~sumFirst)} << 32 |
           ReverseHalf(backSecond & ~sumSecond);
#else
    const std::uint64_t backwards = ReverseBits(runs);
    const std::uint64_t starts = ReverseBits(ends) << 1 & backwards;
    return ReverseBits(backwards & ~(backwards + starts));
#endif
  }

#if defined(__i386__)
  // Bit i moved to bit 31 - i.
  static std::uint32_t ReverseHalf(std::uint32_t bits) {
    bits = __builtin_bswap32(bits);
    bits = (bits & 0x0F0F0F0F) << 4 | (bits >> 4 & 0x0F0F0F0F);
    bits = (bits & 0x33333333) << 2 | (bits >> 2 & 0x33333333);
    return (bits & 0x55555555) << 1 | (bits >> 1 & 0x55555555);
  }
#endif

  // The bytes of a block that end on a tab stop if they are one column wide, where columns
  // start again at `restarts` and the block's first byte is in a column that is `phase` modulo 6.
  //
  // A byte after a restart at a position r ends on a stop exactly when its own position is
  // r + 5 modulo 6. So the restarts are taken in six classes, by their position modulo 6, and
  // for each class the bytes that follow its restarts up to the next restart of any class are
  // found with one addition: a carry set off at each of the class's restarts runs through the
  // bytes that are no restart and stops at the next restart.
  static std::uint64_t StopEnds(std::uint64_t restarts, std::size_t phase) {
    const std::uint64_t beforeFirst = (restarts & (std::uint64_t{0} - restarts)) - 1;
    std::uint64_t ends = beforeFirst & kPhaseEnds[phase];
    for (std::size_t r = 0; r < TabWidth; ++r) {
      const std::uint64_t own = restarts & kResidues[r];
      const std::uint64_t through = own | ~restarts;
      const std::uint64_t carries = (through + own) ^ through ^ own;
      ends |= ((carries & ~restarts) | own) & kResidues[(r + TabWidth - 1) % TabWidth];
    }
    return ends;
  }

  // Bit i moved to bit 63 - i.
  static std::uint64_t ReverseBits(std::uint64_t bits) {
    bits = __builtin_bswap64(bits);
    bits = (bits & 0x0F0F0F0F0F0F0F0F) << 4 | (bits >> 4 & 0x0F0F0F0F0F0F0F0F);
    bits = (bits & 0x3333333333333333) << 2 | (bits >> 2 & 0x3333333333333333);
    return (bits & 0x5555555555555555) << 1 | (bits >> 1 & 0x5555555555555555);
  }

  // Copies 64 bytes, for pieces of at most 64 bytes whose copy may run on: only where the result
  // has room for 64 bytes at `to`, and `from` is in a block before the one with the text's NUL,
  // so that the 64 bytes lie in the text's blocks. Those may reach past the NUL, which is safe,
  // though the address sanitizer would object.
#if defined(__clang__) || defined(__GNUC__)
  __attribute__((no_sanitize("address")))
#endif
  static void
  Move64(char* to, const char* from) {
#if defined(__SSE2__)
    for (int i = 0; i < 4; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to) + i,
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + i));
    }
#else
    std::memcpy(to, from, 64);
#endif
  }

  // Writes 64 copies of `b` at `to`, where the result has room for them.
  static void Fill64(char* to, char b) { std::memset(to, b, 64); }
};

#if defined(__SSE2__) || !defined(__i386__)
// Every processor of the build's target has SSE2, or none does: the plain set is all there is.
using Sse2Kernels = PlainKernels;
#else
#define TEXTPLUG_SSE2 target("sse2")

// StopEnds' six classes of restarts, in the lanes of three vectors: lane r holds the residue
// r + shift modulo 6.
constexpr std::array<std::uint64_t, TabWidth> Sse2ResidueLanes(std::size_t shift) {
  std::array<std::uint64_t, TabWidth> lanes{};
  for (std::size_t r = 0; r < TabWidth; ++r) lanes[r] = ResidueBits((r + shift) % TabWidth);
  return lanes;
}
alignas(16) inline constexpr std::array<std::uint64_t, TabWidth> kSse2OwnLanes =
    Sse2ResidueLanes(0);
alignas(16) inline constexpr std::array<std::uint64_t, TabWidth> kSse2EndLanes =
    Sse2ResidueLanes(TabWidth - 1);

// The plain set with SSE2 where it counts, for a processor that has it: built in only inside
// RunSse2, which the compiler builds for SSE2 as a whole.
struct Sse2Kernels : PlainKernels {
  __attribute__((TEXTPLUG_SSE2)) static RawMasks Classify(const char* at, bool cp932Leads) {
    return detail::ClassifySse2(at, cp932Leads);
  }

  __attribute__((TEXTPLUG_SSE2)) static std::size_t Compact(const char* in, std::uint64_t keep,
                                                            char* out) {
    return CompactBlockSse2(in, keep, out);
  }

  __attribute__((TEXTPLUG_SSE2)) static std::size_t Rewrite(const char* in, std::uint64_t keep,
                                                            std::uint64_t toTab,
                                                            std::uint64_t toSpace, char* out) {
    return RewriteBlockSse2(in, keep, toTab, toSpace, out);
  }

  // As the plain StopEnds, with its six classes of restarts in the 64-bit lanes of three
  // vectors, where each addition is one instruction and not a pair of 32-bit ones.
  __attribute__((TEXTPLUG_SSE2)) static std::uint64_t StopEnds(std::uint64_t restarts,
                                                               std::size_t phase) {
    const __m128i all = _mm_set1_epi64x(static_cast<long long>(restarts));
    const __m128i ones = _mm_set1_epi32(-1);
    const auto* ownLanes = reinterpret_cast<const __m128i*>(kSse2OwnLanes.data());
    const auto* endLanes = reinterpret_cast<const __m128i*>(kSse2EndLanes.data());
    __m128i ends = _mm_setzero_si128();
    for (int pair = 0; pair < 3; ++pair) {
      const __m128i own = _mm_and_si128(all, _mm_load_si128(ownLanes + pair));
      const __m128i through = _mm_xor_si128(_mm_andnot_si128(own, all), ones);  // own | ~all
      const __m128i sum = _mm_add_epi64(through, own);
      const __m128i carries = _mm_xor_si128(_mm_xor_si128(sum, through), own);
      const __m128i stretches = _mm_or_si128(_mm_andnot_si128(all, carries), own);
      ends = _mm_or_si128(ends, _mm_and_si128(stretches, _mm_load_si128(endLanes + pair)));
    }
    const std::uint64_t beforeFirst = (restarts & (std::uint64_t{0} - restarts)) - 1;
    return bits::Low64(_mm_or_si128(ends, _mm_unpackhi_epi64(ends, ends))) |
           (beforeFirst & kPhaseEnds[phase]);
  }

  __attribute__((TEXTPLUG_SSE2)) static void CopyExact(char* to, const char* from, std::size_t n) {
    detail::CopyExactSse2(to, from, n);
  }
  __attribute__((TEXTPLUG_SSE2)) static void FillExact(char* to, char b, std::size_t n) {
    detail::FillExactSse2(to, b, n);
  }

  __attribute__((TEXTPLUG_SSE2)) static void Move64(char* to, const char* from) {
    for (int i = 0; i < 4; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to) + i,
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + i));
    }
  }

  __attribute__((TEXTPLUG_SSE2)) static void Fill64(char* to, char b) {
    const __m128i bytes = _mm_set1_epi8(b);
    for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(to) + i, bytes);
  }
};

// Runs Loop::Run<Sse2Kernels>, with everything it calls built in for SSE2.
template <class Loop>
__attribute__((TEXTPLUG_SSE2, flatten)) void RunSse2(char* result, const char* input) {
  Loop::template Run<Sse2Kernels>(result, input);
}
#endif

static_assert(BlockKernels<PlainKernels> && BlockKernels<Sse2Kernels>);
#if defined(TEXTPLUG_HAVE_AVX2)
static_assert(BlockKernels<Avx2Kernels<true>> && BlockKernels<Avx2Kernels<false>>);
#endif
#if defined(TEXTPLUG_HAVE_AVX512)
static_assert(BlockKernels<Avx512Kernels>);
#endif

// Runs Loop::Run<Kernels>(result, input) with the kernel set chosen (text/kernel_set.h).
template <class Loop>
void RunFastest(char* result, const char* input) {
  switch (ChosenKernelSet()) {
#if defined(TEXTPLUG_HAVE_AVX512)
    case KernelSet::Avx512:
      RunAvx512<Loop>(result, input);
      return;
#endif
#if defined(TEXTPLUG_HAVE_AVX2)
    case KernelSet::Avx2:
      RunAvx2<Loop>(result, input);
      return;
#endif
#if defined(__i386__) && !defined(__SSE2__)
    case KernelSet::Sse2:
      RunSse2<Loop>(result, input);
      return;
#endif
    default:
      Loop::template Run<PlainKernels>(result, input);
  }
}

}  // namespace textplug

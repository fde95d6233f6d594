// The block primitives (see text/kernels.h) with AVX-512 (BW, VBMI, VBMI2) and BMI2, as inline
// code. A command loop runs with them only inside RunAvx512, which the compiler builds for that
// instruction set as a whole and which RunFastest calls only on a processor that has it. The
// compiler refuses to inline these primitives into code built for any other.
#pragma once

#if defined(TEXTPLUG_HAVE_AVX512)
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/bits.h"
#include "text/columns.h"
#include "text/kernel_tables.h"
#include "text/raw_masks.h"

#define TEXTPLUG_AVX512 target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")

namespace textplug {

// Whether this processor has every instruction set that TEXTPLUG_AVX512 names.
bool HasAvx512();

// Lane r of StopEnds' vector, for r from 0 to 5: the residue r + shift modulo 6; the two lanes
// left are idle.
constexpr std::array<std::uint64_t, 8> ResidueLanes(std::size_t shift) {
  std::array<std::uint64_t, 8> lanes{};
  for (std::size_t r = 0; r < TabWidth; ++r) lanes[r] = ResidueBits((r + shift) % TabWidth);
  return lanes;
}

namespace avx512 {

// A mask register of the bits of `bits`. On 32-bit x86 GCC takes a 64-bit number to a mask
// register by storing its halves and loading them whole, a load that waits for both stores to
// retire; two 32-bit moves and a shift do not wait. On x86-64 it is one move.
__attribute__((TEXTPLUG_AVX512)) inline __mmask64 Mask(std::uint64_t bits) {
#if defined(__i386__)
  const auto high = static_cast<__mmask64>(_cvtu32_mask32(static_cast<std::uint32_t>(bits >> 32)));
  return _kor_mask64(static_cast<__mmask64>(_cvtu32_mask32(static_cast<std::uint32_t>(bits))),
                     _kshiftli_mask64(high, 32));
#else
  return bits;
#endif
}

}  // namespace avx512

struct Avx512Kernels {
  // Reads the whole aligned block, which may reach past the NUL but not past its page.
  __attribute__((TEXTPLUG_AVX512, no_sanitize("address"))) static RawMasks Classify(
      const char* at, bool cp932Leads) {
    const __m512i v = _mm512_load_si512(at);
    RawMasks m{};
    m.nul = _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512());
    m.cr = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
    m.lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    m.space = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' '));
    m.tab = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t'));
    // 0x09-0x0D, and the space.
    m.blank = m.space | _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(0x09)),
                                               _mm512_set1_epi8(0x0D - 0x09));
    m.at = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('@'));
    m.x81 = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\x81'));
    if (cp932Leads) {
      // 0x81-0x9F and 0xE0-0xFC.
      const __mmask64 low = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('\x81')),
                                                   _mm512_set1_epi8(0x9F - 0x81));
      const __mmask64 high = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('\xE0')),
                                                    _mm512_set1_epi8(0xFC - 0xE0));
      m.lead = low | high;
    }
    return m;
  }

  // Compact and Rewrite read the whole aligned block too.
  __attribute__((TEXTPLUG_AVX512, no_sanitize("address"))) static std::size_t Compact(
      const char* in, std::uint64_t keep, char* out) {
    const __m512i block = _mm512_load_si512(in);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(avx512::Mask(keep), block));
    return static_cast<std::size_t>(__builtin_popcountll(keep));
  }

  __attribute__((TEXTPLUG_AVX512, no_sanitize("address"))) static std::size_t Rewrite(
      const char* in, std::uint64_t keep, std::uint64_t toTab, std::uint64_t toSpace, char* out) {
    __m512i block = _mm512_load_si512(in);
    block = _mm512_mask_mov_epi8(block, avx512::Mask(toTab), _mm512_set1_epi8('\t'));
    block = _mm512_mask_mov_epi8(block, avx512::Mask(toSpace), _mm512_set1_epi8(' '));
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(avx512::Mask(keep), block));
    return static_cast<std::size_t>(__builtin_popcountll(keep));
  }

  // The last block's kept bytes, stored under a mask: exactly those are written.
  __attribute__((TEXTPLUG_AVX512, no_sanitize("address"))) static std::size_t CompactLast(
      const char* in, std::uint64_t keep, char* out) {
    const __m512i block = _mm512_load_si512(in);
    const auto n = static_cast<std::size_t>(__builtin_popcountll(keep));
    _mm512_mask_storeu_epi8(out, avx512::Mask(bits::LowBits(static_cast<unsigned>(n))),
                            _mm512_maskz_compress_epi8(avx512::Mask(keep), block));
    return n;
  }

  __attribute__((TEXTPLUG_AVX512, no_sanitize("address"))) static std::size_t RewriteLast(
      const char* in, std::uint64_t keep, std::uint64_t toTab, std::uint64_t toSpace, char* out) {
    __m512i block = _mm512_load_si512(in);
    block = _mm512_mask_mov_epi8(block, avx512::Mask(toTab), _mm512_set1_epi8('\t'));
    block = _mm512_mask_mov_epi8(block, avx512::Mask(toSpace), _mm512_set1_epi8(' '));
    const auto n = static_cast<std::size_t>(__builtin_popcountll(keep));
    _mm512_mask_storeu_epi8(out, avx512::Mask(bits::LowBits(static_cast<unsigned>(n))),
                            _mm512_maskz_compress_epi8(avx512::Mask(keep), block));
    return n;
  }

  // Exactly `n` bytes, with loads and stores under a mask past the last whole 64: without a
  // call, which would cost the command loop its registers.
  __attribute__((TEXTPLUG_AVX512)) static void CopyExact(char* to, const char* from,
                                                         std::size_t n) {
    // Stores under a full mask, which the compiler does not turn into a call to memcpy.
    for (; n > 64; n -= 64, to += 64, from += 64) {
      _mm512_mask_storeu_epi8(to, ~std::uint64_t{0}, _mm512_loadu_si512(from));
    }
    const __mmask64 mask = avx512::Mask(bits::LowBits(static_cast<unsigned>(n)));
    _mm512_mask_storeu_epi8(to, mask, _mm512_maskz_loadu_epi8(mask, from));
  }

  __attribute__((TEXTPLUG_AVX512)) static void FillExact(char* to, char b, std::size_t n) {
    const __m512i bytes = _mm512_set1_epi8(b);
    for (; n > 64; n -= 64, to += 64) _mm512_mask_storeu_epi8(to, ~std::uint64_t{0}, bytes);
    _mm512_mask_storeu_epi8(to, avx512::Mask(bits::LowBits(static_cast<unsigned>(n))), bytes);
  }

  // As the plain LowestBit. The instruction gives 64 for no bit by itself, so the compiler sees
  // no case to branch on.
  __attribute__((TEXTPLUG_AVX512)) static std::size_t LowestBit(std::uint64_t bits) {
    return static_cast<std::size_t>(bits::Tzcnt(bits));
  }

  __attribute__((TEXTPLUG_AVX512)) static std::uint64_t CompactBits(std::uint64_t bits,
                                                                    std::uint64_t keep) {
    return bits::Pext(bits, keep);
  }

  // As the plain RunsBefore. Each end's stretch runs from the bit above the last bit before it
  // that is no bit of `runs` (found among those bits by extracting, shifting by one and
  // depositing), or from bit 0 when there is none; a stretch is that end's bit less its start.
  __attribute__((TEXTPLUG_AVX512)) static std::uint64_t RunsBefore(std::uint64_t runs,
                                                                   std::uint64_t ends) {
    const std::uint64_t others = ~runs;
    const std::uint64_t before = bits::Pdep(bits::Pext(ends, others) >> 1, others);
    const auto fromStart =
        static_cast<std::uint64_t>((others & (std::uint64_t{0} - others) & ends) != 0);
    return ends - (before << 1) - fromStart;
  }

  // As the plain StopEnds, with its six classes of restarts in six lanes of one vector: the six
  // additions at once, and the lanes' stop ends joined at the end.
  __attribute__((TEXTPLUG_AVX512)) static std::uint64_t StopEnds(std::uint64_t restarts,
                                                                 std::size_t phase) {
    // A lane for each class of restarts: its restarts, and where their stretches end on stops.
    alignas(64) static constexpr std::array<std::uint64_t, 8> kOwn = ResidueLanes(0);
    alignas(64) static constexpr std::array<std::uint64_t, 8> kEnds = ResidueLanes(TabWidth - 1);
    const __m512i all = _mm512_set1_epi64(static_cast<long long>(restarts));
    const __m512i own = _mm512_and_si512(all, _mm512_load_si512(kOwn.data()));
    const __m512i through = _mm512_ternarylogic_epi64(own, all, all, 0xF3);  // own | ~all
    const __m512i sum = _mm512_add_epi64(through, own);
    const __m512i carries = _mm512_ternarylogic_epi64(sum, through, own, 0x96);  // xor of three
    // (carries & ~all) | own
    const __m512i stretches = _mm512_ternarylogic_epi64(carries, all, own, 0xBA);
    const __m512i ends = _mm512_and_si512(stretches, _mm512_load_si512(kEnds.data()));
    // Halves taken under a zeroing mask: the plain ways leave lanes undefined, which GCC 12
    // warns of.
    const __m256i four = _mm256_or_si256(_mm512_maskz_extracti64x4_epi64(0xF, ends, 0),
                                         _mm512_maskz_extracti64x4_epi64(0xF, ends, 1));
    const __m128i two =
        _mm_or_si128(_mm256_castsi256_si128(four), _mm256_extracti128_si256(four, 1));
    const std::uint64_t beforeFirst = (restarts & (std::uint64_t{0} - restarts)) - 1;
    return bits::Low64(_mm_or_si128(two, _mm_unpackhi_epi64(two, two))) |
           (beforeFirst & kPhaseEnds[phase]);
  }

  // As the plain Move64, under the same rules.
  __attribute__((TEXTPLUG_AVX512, no_sanitize("address"))) static void Move64(char* to,
                                                                              const char* from) {
    _mm512_storeu_si512(to, _mm512_loadu_si512(from));
  }

  __attribute__((TEXTPLUG_AVX512)) static void Fill64(char* to, char b) {
    _mm512_storeu_si512(to, _mm512_set1_epi8(b));
  }
};

// Runs Loop::Run<Avx512Kernels>, with everything it calls built in for AVX-512.
template <class Loop>
__attribute__((TEXTPLUG_AVX512, flatten)) void RunAvx512(char* result, const char* input) {
  Loop::template Run<Avx512Kernels>(result, input);
}

}  // namespace textplug
#endif

// The block primitives (see text/kernels.h) with AVX-512 (BW, VBMI2), BMI2 and GFNI, as inline
// code.
// A command loop runs with them only inside RunAvx512, which the compiler builds for that
// instruction set as a whole and which RunFastest calls only on a processor that has it. The
// compiler refuses to inline these primitives into code built for any other.
#pragma once

#if defined(TEXTPLUG_HAVE_AVX512)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "text/raw_masks.h"

#define TEXTPLUG_AVX512 target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,lzcnt,popcnt,gfni")

namespace textplug {

// Whether this processor has every instruction set that TEXTPLUG_AVX512 names.
bool HasAvx512();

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

  __attribute__((TEXTPLUG_AVX512)) static std::size_t Compact(const char* in, std::uint64_t keep,
                                                              char* out) {
    const __m512i block = _mm512_load_si512(in);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, block));
    return static_cast<std::size_t>(__builtin_popcountll(keep));
  }

  __attribute__((TEXTPLUG_AVX512)) static std::size_t Rewrite(const char* in, std::uint64_t keep,
                                                              std::uint64_t toTab,
                                                              std::uint64_t toSpace, char* out) {
    __m512i block = _mm512_load_si512(in);
    block = _mm512_mask_mov_epi8(block, toTab, _mm512_set1_epi8('\t'));
    block = _mm512_mask_mov_epi8(block, toSpace, _mm512_set1_epi8(' '));
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, block));
    return static_cast<std::size_t>(__builtin_popcountll(keep));
  }

  __attribute__((TEXTPLUG_AVX512)) static std::uint64_t CompactBits(std::uint64_t bits,
                                                                    std::uint64_t keep) {
    return _pext_u64(bits, keep);
  }

  // Each byte's bits reversed by an affine map over GF(2), then the bytes.
  __attribute__((TEXTPLUG_AVX512)) static std::uint64_t ReverseBits(std::uint64_t bits) {
    const __m128i v = _mm_cvtsi64_si128(static_cast<long long>(bits));
    const auto reverseEachByte = static_cast<long long>(0x8040201008040201);
    const __m128i reversed = _mm_gf2p8affine_epi64_epi8(v, _mm_set1_epi64x(reverseEachByte), 0);
    return __builtin_bswap64(static_cast<std::uint64_t>(_mm_cvtsi128_si64(reversed)));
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

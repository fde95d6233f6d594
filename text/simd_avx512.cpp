// Block classification and compaction with AVX-512 (BW, VBMI2) and BMI2, for processors that
// have them.
// This file alone is built for that instruction set and includes no shared inline code, so no
// function that other code may call is ever compiled for it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "text/raw_masks.h"

namespace textplug {

std::size_t CompactBlockAvx512(const char* in, std::uint64_t keep, char* out) {
  const __m512i block = _mm512_load_si512(in);
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, block));
  return static_cast<std::size_t>(__builtin_popcountll(keep));
}

std::size_t RewriteBlockAvx512(const char* in, std::uint64_t keep, std::uint64_t toTab,
                               std::uint64_t toSpace, char* out) {
  __m512i block = _mm512_load_si512(in);
  block = _mm512_mask_mov_epi8(block, toTab, _mm512_set1_epi8('\t'));
  block = _mm512_mask_mov_epi8(block, toSpace, _mm512_set1_epi8(' '));
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, block));
  return static_cast<std::size_t>(__builtin_popcountll(keep));
}

std::uint64_t CompactBitsBmi2(std::uint64_t bits, std::uint64_t keep) {
  return _pext_u64(bits, keep);
}

// Reads the whole aligned block, which may reach past the NUL but not past its page.
__attribute__((no_sanitize("address"))) RawMasks ClassifyAvx512(const char* at, bool cp932Leads) {
  const __m512i v = _mm512_load_si512(at);
  const auto eq = [&](char c) { return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c)); };
  const auto inRange = [&](unsigned char low, unsigned char high) {
    const __m512i shifted = _mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(low)));
    return _mm512_cmple_epu8_mask(shifted, _mm512_set1_epi8(static_cast<char>(high - low)));
  };
  RawMasks m{};
  m.nul = eq('\0');
  m.cr = eq('\r');
  m.lf = eq('\n');
  m.space = eq(' ');
  m.tab = eq('\t');
  m.blank = m.space | inRange(0x09, 0x0D);
  m.at = eq('@');
  m.x81 = eq('\x81');
  m.lead = cp932Leads ? (inRange(0x81, 0x9F) | inRange(0xE0, 0xFC)) : 0;
  return m;
}

}  // namespace textplug

#include "text/blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace textplug {

namespace detail {
namespace {

#if defined(__SSE2__)
#define TEXTPLUG_WITH_SSE2  // the build's target has it
#else
#define TEXTPLUG_WITH_SSE2 [[gnu::target("sse2")]]
#endif

#if defined(__x86_64__) || defined(__i386__)
TEXTPLUG_WITH_SSE2 __m128i InRange(__m128i v, unsigned char low, unsigned char high) {
  const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
  const __m128i width = _mm_set1_epi8(static_cast<char>(high - low));
  return _mm_cmpeq_epi8(_mm_min_epu8(shifted, width), shifted);
}

#if defined(__i386__)
// The raw masks of 32 bytes of a block.
struct RawHalf {
  std::uint32_t nul, cr, lf, blank, space, tab, at, x81, lead;
};

TEXTPLUG_WITH_SSE2 std::uint32_t HalfBits(__m128i hits, int part) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(hits)) << (16 * part);
}

TEXTPLUG_WITH_SSE2 __m128i Equal(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }

// Sets `mask` from its halves with one 8-byte store. The command loops load each mask whole, and
// a load of 8 bytes waits for two 4-byte stores to retire.
TEXTPLUG_WITH_SSE2 void Join(std::uint64_t& mask, std::uint32_t low, std::uint32_t high) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&mask),
                   _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(low)),
                                      _mm_cvtsi32_si128(static_cast<int>(high))));
}

// Reads the whole aligned block, which may reach past the NUL but never past the NUL's page:
// safe, though the address sanitizer would object. On 32-bit x86 each mask is put together from
// its 32-bit halves: GCC would otherwise shift and join the 64-bit masks in vector registers.
TEXTPLUG_WITH_SSE2 [[gnu::always_inline]] __attribute__((no_sanitize("address"))) inline RawMasks
ClassifyWithSse2(const char* at, bool cp932Leads) {
  RawHalf h[2]{};
  for (int half = 0; half < 2; ++half) {
    for (int part = 0; part < 2; ++part) {
      const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(at) + 2 * half + part);
      const __m128i space = Equal(v, ' ');
      RawHalf& m = h[half];
      m.nul |= HalfBits(Equal(v, '\0'), part);
      m.cr |= HalfBits(Equal(v, '\r'), part);
      m.lf |= HalfBits(Equal(v, '\n'), part);
      m.space |= HalfBits(space, part);
      m.tab |= HalfBits(Equal(v, '\t'), part);
      m.blank |= HalfBits(_mm_or_si128(space, InRange(v, 0x09, 0x0D)), part);
      m.at |= HalfBits(Equal(v, '@'), part);
      m.x81 |= HalfBits(Equal(v, '\x81'), part);
      if (cp932Leads) {
        m.lead |= HalfBits(_mm_or_si128(InRange(v, 0x81, 0x9F), InRange(v, 0xE0, 0xFC)), part);
      }
    }
  }
  RawMasks m{};
  Join(m.nul, h[0].nul, h[1].nul);
  Join(m.cr, h[0].cr, h[1].cr);
  Join(m.lf, h[0].lf, h[1].lf);
  Join(m.blank, h[0].blank, h[1].blank);
  Join(m.space, h[0].space, h[1].space);
  Join(m.tab, h[0].tab, h[1].tab);
  Join(m.at, h[0].at, h[1].at);
  Join(m.x81, h[0].x81, h[1].x81);
  Join(m.lead, h[0].lead, h[1].lead);
  return m;
}
#else
TEXTPLUG_WITH_SSE2 std::uint64_t Bits(__m128i hits, int part) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hits)))
         << (16 * part);
}

// Reads the whole aligned block, which may reach past the NUL but never past the NUL's page:
// safe, though the address sanitizer would object.
TEXTPLUG_WITH_SSE2 [[gnu::always_inline]] __attribute__((no_sanitize("address"))) inline RawMasks
ClassifyWithSse2(const char* at, bool cp932Leads) {
  RawMasks m{};
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(at) + part);
    const auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i space = eq(' ');
    m.nul |= Bits(eq('\0'), part);
    m.cr |= Bits(eq('\r'), part);
    m.lf |= Bits(eq('\n'), part);
    m.space |= Bits(space, part);
    m.tab |= Bits(eq('\t'), part);
    m.blank |= Bits(_mm_or_si128(space, InRange(v, 0x09, 0x0D)), part);
    m.at |= Bits(eq('@'), part);
    m.x81 |= Bits(eq('\x81'), part);
    if (cp932Leads) {
      m.lead |= Bits(_mm_or_si128(InRange(v, 0x81, 0x9F), InRange(v, 0xE0, 0xFC)), part);
    }
  }
  return m;
}
#endif
#endif

}  // namespace

#if defined(__i386__) && !defined(__SSE2__)
TEXTPLUG_WITH_SSE2 RawMasks ClassifySse2(const char* at, bool cp932Leads) {
  return ClassifyWithSse2(at, cp932Leads);
}
#endif

// As ClassifyWithSse2, for the same reason left alone by the address sanitizer.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
RawMasks
ClassifyPortable(const char* at, bool cp932Leads) {
#if defined(__SSE2__)
  return ClassifyWithSse2(at, cp932Leads);
#else
  RawMasks m{};
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    const auto b = static_cast<unsigned char>(at[i]);
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (b == 0) m.nul |= bit;
    if (b == '\r') m.cr |= bit;
    if (b == '\n') m.lf |= bit;
    if (b == ' ') m.space |= bit;
    if (b == '\t') m.tab |= bit;
    if (IsBlankByte(b)) m.blank |= bit;
    if (b == '@') m.at |= bit;
    if (b == 0x81) m.x81 |= bit;
    if (cp932Leads && kCp932LeadBytes[b]) m.lead |= bit;
  }
  return m;
#endif
}

}  // namespace detail
}  // namespace textplug

// Every set gives the same two things for a block of 64 bytes: the bit mask of its bytes equal to
// one value (bit i for byte i), and its copy. The loops hold no vectors of their own, which
// would pass between functions built for different instructions. The loops over blocks are
// written once, as templates over the set, and built for each set's instructions as a whole.
//
// A conversion copies the bytes between two line ends with one copy of 64 bytes, which may write
// past the end of what it copies and read past the end of the block: the next copy writes over
// the excess, and the loops stop where a block and the one after it no longer fit in the text,
// leaving the rest to a byte at a time.
#include "host/line_ends.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "host/words.h"

#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
// Windows is left to the portable set: GCC does not align the stack for 32- and 64-byte vectors
// there.
#define TEXTPLUG_LINE_END_VECTORS 1
#include <immintrin.h>
#endif

namespace textplug::host {
namespace {

constexpr std::size_t kBlock = 64;

// ---- A byte at a time: the ends of texts after their last whole blocks.

std::size_t LfToCrLfPlain(const char* text, std::size_t size, char* out) {
  char* to = out;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] == '\n') *to++ = '\r';
    *to++ = text[i];
  }
  return static_cast<std::size_t>(to - out);
}

// `out` may be `text`: each byte is read before it can be written over.
std::size_t CrLfToLfPlain(const char* text, std::size_t size, char* out) {
  char* to = out;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') continue;
    *to++ = text[i];
  }
  return static_cast<std::size_t>(to - out);
}

// ---- The loops over blocks.

template <class Set>
std::size_t LfToCrLfLoop(std::string_view text, char* out) {
  const char* const p = text.data();
  char* to = out;
  std::size_t at = 0;
  // Each copy reads up to 64 bytes on from where it starts, and writes as far on from `to`: at
  // most into the output of the next block, which takes at least as many bytes.
  for (; at + 2 * kBlock <= text.size(); at += kBlock) {
    const char* const block = p + at;
    std::uint64_t lfs = Set::Equal(block, '\n');
    std::size_t start = 0;
    for (; lfs != 0; lfs &= lfs - 1) {
      const auto lf = static_cast<std::size_t>(std::countr_zero(lfs));
      Set::Copy64(to, block + start);
      to += lf - start;
      to[0] = '\r';
      to[1] = '\n';
      to += 2;
      start = lf + 1;
    }
    Set::Copy64(to, block + start);
    to += kBlock - start;
  }
  to += LfToCrLfPlain(p + at, text.size() - at, to);
  return static_cast<std::size_t>(to - out);
}

// With `out` at the text itself, a block's copies write as far as 63 bytes into the next block:
// so a block and the next are taken into `window` before any copy can reach them, and the copies
// read from there.
template <class Set>
std::size_t CrLfToLfLoop(std::string_view text, char* out) {
  const char* const p = text.data();
  const std::size_t size = text.size();
  alignas(kBlock) char window[2 * kBlock] = {};
  char* to = out;
  std::size_t at = 0;
  if (size >= 2 * kBlock) std::memcpy(window, p, 2 * kBlock);
  for (; at + 2 * kBlock <= size; at += kBlock) {
    const std::uint64_t lfAfter = window[kBlock] == '\n' ? std::uint64_t{1} << 63 : 0;
    std::uint64_t crLfs = Set::Equal(window, '\r') & (Set::Equal(window, '\n') >> 1 | lfAfter);
    std::size_t start = 0;
    for (; crLfs != 0; crLfs &= crLfs - 1) {
      const auto cr = static_cast<std::size_t>(std::countr_zero(crLfs));
      Set::Copy64(to, window + start);
      to += cr - start;
      start = cr + 1;
    }
    Set::Copy64(to, window + start);
    to += kBlock - start;
    std::memcpy(window, window + kBlock, kBlock);
    if (at + 3 * kBlock <= size) std::memcpy(window + kBlock, p + at + 2 * kBlock, kBlock);
  }
  // Fewer than two blocks are left, the first of them in the window when the loop ran: the
  // copies may have written over it in the text.
  char rest[2 * kBlock];
  const std::size_t left = size - at;
  if (at > 0) {
    std::memcpy(rest, window, kBlock);
    std::memcpy(rest + kBlock, p + at + kBlock, left - kBlock);
  } else if (left > 0) {
    std::memcpy(rest, p, left);
  }
  to += CrLfToLfPlain(rest, left, to);
  return static_cast<std::size_t>(to - out);
}

template <class Set>
LineEndTally CountLineEndsLoop(std::string_view text, bool crBefore) {
  const char* const p = text.data();
  LineEndTally tally;
  std::uint64_t crCarry = crBefore ? 1 : 0;  // a CR before the block's first byte
  std::size_t at = 0;
  for (; at + kBlock <= text.size(); at += kBlock) {
    const std::uint64_t lfs = Set::Equal(p + at, '\n');
    const std::uint64_t crs = Set::Equal(p + at, '\r');
    tally.lfs += static_cast<std::size_t>(std::popcount(lfs));
    tally.crLfs += static_cast<std::size_t>(std::popcount(lfs & (crs << 1 | crCarry)));
    crCarry = crs >> 63;
  }
  bool afterCr = crCarry != 0;
  for (; at < text.size(); ++at) {
    if (p[at] == '\n') {
      ++tally.lfs;
      if (afterCr) ++tally.crLfs;
    }
    afterCr = p[at] == '\r';
  }
  return tally;
}

template <class Set>
NulSearch FindNulLoop(std::string_view text) {
  const char* const p = text.data();
  NulSearch found;
  std::size_t at = 0;
  for (; at + kBlock <= text.size(); at += kBlock) {
    const std::uint64_t lfs = Set::Equal(p + at, '\n');
    if (const std::uint64_t nuls = Set::Equal(p + at, '\0'); nuls != 0) {
      const int first = std::countr_zero(nuls);
      found.nul = at + static_cast<std::size_t>(first);
      const std::uint64_t before = (std::uint64_t{1} << first) - 1;
      found.lfsBefore += static_cast<std::size_t>(std::popcount(lfs & before));
      return found;
    }
    found.lfsBefore += static_cast<std::size_t>(std::popcount(lfs));
  }
  for (; at < text.size(); ++at) {
    if (p[at] == '\0') {
      found.nul = at;
      return found;
    }
    if (p[at] == '\n') ++found.lfsBefore;
  }
  return found;
}

// ---- Eight bytes as one number.

struct PortableSet {
  static std::uint64_t Equal(const char* p, char c) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kBlock / 8; ++i) {
      // The high bit of each byte gathered into the top byte by one multiplication.
      const std::uint64_t highs =
          words::BytesEqualTo(words::Load8(p + 8 * i), static_cast<unsigned char>(c));
      mask |= ((highs >> 7) * 0x0102040810204080 >> 56) << (8 * i);
    }
    return mask;
  }
  static void Copy64(char* to, const char* from) { std::memcpy(to, from, kBlock); }
};

[[gnu::flatten]] std::size_t LfToCrLfPortable(std::string_view text, char* out) {
  return LfToCrLfLoop<PortableSet>(text, out);
}
[[gnu::flatten]] std::size_t CrLfToLfPortable(std::string_view text, char* out) {
  return CrLfToLfLoop<PortableSet>(text, out);
}
[[gnu::flatten]] LineEndTally CountLineEndsPortable(std::string_view text, bool crBefore) {
  return CountLineEndsLoop<PortableSet>(text, crBefore);
}
[[gnu::flatten]] NulSearch FindNulPortable(std::string_view text) {
  return FindNulLoop<PortableSet>(text);
}

constexpr LineEndKernels kPortable = {LfToCrLfPortable, CrLfToLfPortable, CountLineEndsPortable,
                                      FindNulPortable};

#if defined(TEXTPLUG_LINE_END_VECTORS)
// ---- SSE2

#define TEXTPLUG_SSE2 gnu::target("sse2")

struct Sse2Set {
  [[TEXTPLUG_SSE2]] static std::uint64_t Equal(const char* p, char c) {
    const __m128i value = _mm_set1_epi8(c);
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, value)));
      mask |= std::uint64_t{bits} << (16 * i);
    }
    return mask;
  }
  [[TEXTPLUG_SSE2]] static void Copy64(char* to, const char* from) {
    for (int i = 0; i < 4; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i)));
    }
  }
};

[[TEXTPLUG_SSE2, gnu::flatten]] std::size_t LfToCrLfSse2(std::string_view text, char* out) {
  return LfToCrLfLoop<Sse2Set>(text, out);
}
[[TEXTPLUG_SSE2, gnu::flatten]] std::size_t CrLfToLfSse2(std::string_view text, char* out) {
  return CrLfToLfLoop<Sse2Set>(text, out);
}
[[TEXTPLUG_SSE2, gnu::flatten]] LineEndTally CountLineEndsSse2(std::string_view text,
                                                               bool crBefore) {
  return CountLineEndsLoop<Sse2Set>(text, crBefore);
}
[[TEXTPLUG_SSE2, gnu::flatten]] NulSearch FindNulSse2(std::string_view text) {
  return FindNulLoop<Sse2Set>(text);
}

constexpr LineEndKernels kSse2 = {LfToCrLfSse2, CrLfToLfSse2, CountLineEndsSse2, FindNulSse2};

// ---- AVX2

#define TEXTPLUG_AVX2 gnu::target("avx2,bmi,popcnt")

struct Avx2Set {
  [[TEXTPLUG_AVX2]] static __m256i Load32(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  [[TEXTPLUG_AVX2]] static std::uint64_t Equal(const char* p, char c) {
    const __m256i value = _mm256_set1_epi8(c);
    const auto low =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load32(p), value)));
    const auto high =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load32(p + 32), value)));
    return std::uint64_t{high} << 32 | low;
  }
  [[TEXTPLUG_AVX2]] static void Copy64(char* to, const char* from) {
    const __m256i low = Load32(from);
    const __m256i high = Load32(from + 32);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), high);
  }
};

[[TEXTPLUG_AVX2, gnu::flatten]] std::size_t LfToCrLfAvx2(std::string_view text, char* out) {
  return LfToCrLfLoop<Avx2Set>(text, out);
}
[[TEXTPLUG_AVX2, gnu::flatten]] std::size_t CrLfToLfAvx2(std::string_view text, char* out) {
  return CrLfToLfLoop<Avx2Set>(text, out);
}
[[TEXTPLUG_AVX2, gnu::flatten]] LineEndTally CountLineEndsAvx2(std::string_view text,
                                                               bool crBefore) {
  return CountLineEndsLoop<Avx2Set>(text, crBefore);
}
[[TEXTPLUG_AVX2, gnu::flatten]] NulSearch FindNulAvx2(std::string_view text) {
  return FindNulLoop<Avx2Set>(text);
}

constexpr LineEndKernels kAvx2 = {LfToCrLfAvx2, CrLfToLfAvx2, CountLineEndsAvx2, FindNulAvx2};

// ---- AVX-512 BW

#define TEXTPLUG_AVX512 gnu::target("avx512f,avx512bw,bmi,popcnt")

struct Avx512Set {
  [[TEXTPLUG_AVX512]] static std::uint64_t Equal(const char* p, char c) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(c));
  }
  [[TEXTPLUG_AVX512]] static void Copy64(char* to, const char* from) {
    _mm512_storeu_si512(to, _mm512_loadu_si512(from));
  }
};

[[TEXTPLUG_AVX512, gnu::flatten]] std::size_t LfToCrLfAvx512(std::string_view text, char* out) {
  return LfToCrLfLoop<Avx512Set>(text, out);
}
[[TEXTPLUG_AVX512, gnu::flatten]] std::size_t CrLfToLfAvx512(std::string_view text, char* out) {
  return CrLfToLfLoop<Avx512Set>(text, out);
}
[[TEXTPLUG_AVX512, gnu::flatten]] LineEndTally CountLineEndsAvx512(std::string_view text,
                                                                   bool crBefore) {
  return CountLineEndsLoop<Avx512Set>(text, crBefore);
}
[[TEXTPLUG_AVX512, gnu::flatten]] NulSearch FindNulAvx512(std::string_view text) {
  return FindNulLoop<Avx512Set>(text);
}

constexpr LineEndKernels kAvx512 = {LfToCrLfAvx512, CrLfToLfAvx512, CountLineEndsAvx512,
                                    FindNulAvx512};
#endif

const LineEndKernels& Fastest() {
  static const LineEndKernels* const fastest = [] {
    for (const LineEndSet set : {LineEndSet::Avx512, LineEndSet::Avx2, LineEndSet::Sse2}) {
      if (CanRun(set)) return &LineEndKernelsOf(set);
    }
    return &kPortable;
  }();
  return *fastest;
}

}  // namespace

bool CanRun(LineEndSet set) {
#if defined(TEXTPLUG_LINE_END_VECTORS)
  __builtin_cpu_init();
  const bool bitCounts = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
  switch (set) {
    case LineEndSet::Portable:
      return true;
    case LineEndSet::Sse2:
      return __builtin_cpu_supports("sse2");
    case LineEndSet::Avx2:
      return bitCounts && __builtin_cpu_supports("avx2");
    case LineEndSet::Avx512:
      return bitCounts && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  }
  return false;
#else
  return set == LineEndSet::Portable;
#endif
}

const LineEndKernels& LineEndKernelsOf(LineEndSet set) {
  switch (set) {
#if defined(TEXTPLUG_LINE_END_VECTORS)
    case LineEndSet::Sse2:
      return kSse2;
    case LineEndSet::Avx2:
      return kAvx2;
    case LineEndSet::Avx512:
      return kAvx512;
#endif
    default:
      return kPortable;
  }
}

std::size_t LfToCrLf(std::string_view text, char* out) { return Fastest().lfToCrLf(text, out); }

std::size_t CrLfToLf(std::string_view text, char* out) { return Fastest().crLfToLf(text, out); }

LineEndTally CountLineEnds(std::string_view text, bool crBefore) {
  return Fastest().countLineEnds(text, crBefore);
}

NulSearch FindNul(std::string_view text) { return Fastest().findNul(text); }

}  // namespace textplug::host

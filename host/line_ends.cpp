// Every set gives the same two things for a block of 64 bytes: the bit mask of its bytes equal to
// one value (bit i for byte i), and its copy. The loops hold no vectors of their own, which
// would pass between functions built for different instructions. The loops over blocks are
// written once, as templates over the set, and built for each set's instructions as a whole.
//
// A conversion copies the bytes between two line ends with one copy of 64 bytes, which may write
// past the end of what it copies and read past the end of the block: the next copy writes over
// the excess, and the loops stop where a block and the one after it no longer fit in the text,
// leaving the rest to a byte at a time or to blocks of a padded copy. A set with shuffles or
// AVX-512's compress moves a block's bytes around its line ends by those instead, in the same
// bounds, without a branch for each line end.
#include "host/line_ends.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/line_end_shuffles.h"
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

// ---- A byte at a time: the end of a text after its last whole blocks.

std::size_t LfToCrLfPlain(const char* text, std::size_t size, char* out) {
  char* to = out;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] == '\n') *to++ = '\r';
    *to++ = text[i];
  }
  return static_cast<std::size_t>(to - out);
}

// ---- The loops over blocks.

// Copies the 64 bytes at `block` to `to` with a CR before each LF; returns where the copy ends.
// Reads up to 64 bytes past the block, and writes as far past where the copy ends. A set that can
// place the bytes around the CRs in one go does so; the others copy the bytes between two LFs.
template <class Set>
char* InsertCrsOfBlock(const char* block, char* to) {
  const std::uint64_t lfs = Set::Equal(block, '\n');
  if constexpr (requires { Set::InsertCrs(block, lfs, to); }) {
    return Set::InsertCrs(block, lfs, to);
  } else {
    std::size_t start = 0;
    for (std::uint64_t each = lfs; each != 0; each &= each - 1) {
      const auto lf = static_cast<std::size_t>(std::countr_zero(each));
      Set::Copy64(to, block + start);
      to += lf - start;
      to[0] = '\r';
      to[1] = '\n';
      to += 2;
      start = lf + 1;
    }
    Set::Copy64(to, block + start);
    return to + (kBlock - start);
  }
}

template <class Set>
std::size_t LfToCrLfLoop(std::string_view text, char* out) {
  const char* const p = text.data();
  char* to = out;
  std::size_t at = 0;
  // Each copy reads up to 64 bytes on from where it starts, and writes as far on from `to`: at
  // most into the output of the next block, which takes at least as many bytes.
  for (; at + 2 * kBlock <= text.size(); at += kBlock) {
    to = InsertCrsOfBlock<Set>(p + at, to);
  }
  to += LfToCrLfPlain(p + at, text.size() - at, to);
  return static_cast<std::size_t>(to - out);
}

// Which CRs of CR LFs a conversion drops, told block by block in order: `crLfs` has the bit of
// each CR that an LF follows, `lfs` the bit of each LF.
struct DropEvery {
  std::uint64_t operator()(std::uint64_t crLfs, std::uint64_t /*lfs*/) const { return crLfs; }
};

// Drops every CR LF's CR, and notes each line's own end in `kinds`: 1 for an LF, 0 for a CR LF.
struct DropEveryNoting {
  std::vector<std::uint8_t>& kinds;
  std::uint64_t crBefore = 0;  // a CR at the end of the block before

  std::uint64_t operator()(std::uint64_t crLfs, std::uint64_t lfs) {
    const std::uint64_t afterCr = crLfs << 1 | crBefore;
    for (; lfs != 0; lfs &= lfs - 1) {
      kinds.push_back((afterCr >> std::countr_zero(lfs) & 1) != 0 ? 0 : 1);
    }
    crBefore = crLfs >> 63;
    return crLfs;
  }
};

// Drops the CR of the CR LF that ends line i, counted from the text's first, where bit 0 of
// lf[i] is set.
struct DropWhere {
  const std::vector<std::uint8_t>& lf;
  std::size_t line = 0;  // the lines before the block

  std::uint64_t operator()(std::uint64_t crLfs, std::uint64_t lfs) {
    std::uint64_t drops = 0;
    for (std::uint64_t each = crLfs; each != 0; each &= each - 1) {
      // The LF after the CR ends the line that every LF up to the CR comes before.
      const int cr = std::countr_zero(each);
      const std::size_t own =
          line + static_cast<std::size_t>(std::popcount(lfs & (~std::uint64_t{0} >> (63 - cr))));
      if (own < lf.size() && (lf[own] & 1) != 0) drops |= std::uint64_t{1} << cr;
    }
    line += static_cast<std::size_t>(std::popcount(lfs));
    return drops;
  }
};

// Squeezing of a text whose every line ends in LF: drops each LF that ends an empty line after
// another empty line, that is the LF at i where the bytes at i - 1 and i - 2 are LFs too. The
// text starts after a line end, and `before` tells the LFs of the two bytes before each block:
// bit 0 the byte just before, bit 1 the one before that.
struct DropEmptyAfterEmpty {
  // Most blocks drop nothing, and go as they are.
  static constexpr bool kMostlyNone = true;
  std::uint64_t before;

  std::uint64_t operator()(std::uint64_t /*crLfs*/, std::uint64_t lfs) {
    const std::uint64_t one = lfs << 1 | (before & 1);
    const std::uint64_t two = lfs << 2 | (before & 1) << 1 | (before >> 1 & 1);
    before = (lfs >> 63 & 1) | (lfs >> 62 & 1) << 1;
    return lfs & one & two;
  }
};

// Copies the 64 bytes at `block` to `to` without the CRs that `drops` chooses of its CR LFs,
// `lfAfter` being whether the byte after the block is an LF; returns where the copy ends. Reads
// 64 bytes past the block, and writes as far past where the copy ends.
template <class Set, class Drops>
char* DropCrsOfBlock(const char* block, bool lfAfter, char* to, Drops& drops) {
  const std::uint64_t lfs = Set::Equal(block, '\n');
  const std::uint64_t lfNext = lfAfter ? std::uint64_t{1} << 63 : 0;
  const std::uint64_t crs = drops(Set::Equal(block, '\r') & (lfs >> 1 | lfNext), lfs);
  if constexpr (requires { Drops::kMostlyNone; }) {
    if (crs == 0) {
      Set::Copy64(to, block);
      return to + kBlock;
    }
  }
  if constexpr (requires { Set::CopyKept(block, crs, to); }) {
    return Set::CopyKept(block, crs, to);
  } else {
    std::size_t start = 0;
    for (std::uint64_t each = crs; each != 0; each &= each - 1) {
      const auto cr = static_cast<std::size_t>(std::countr_zero(each));
      Set::Copy64(to, block + start);
      to += cr - start;
      start = cr + 1;
    }
    Set::Copy64(to, block + start);
    return to + (kBlock - start);
  }
}

// The `left` bytes at `rest`, fewer than two blocks, that end a text: taken as blocks of a copy
// padded with NULs, whose output is cut to its length before it goes to `to`.
template <class Set, class Drops>
char* DropCrsOfRest(const char* rest, std::size_t left, char* to, Drops& drops) {
  alignas(kBlock) char padded[3 * kBlock] = {};
  alignas(kBlock) char dropped[3 * kBlock];
  if (left == 0) return to;
  std::memcpy(padded, rest, left);
  char* end = dropped;
  for (std::size_t at = 0; at < left; at += kBlock) {
    end = DropCrsOfBlock<Set>(padded + at, padded[at + kBlock] == '\n', end, drops);
  }
  const std::size_t padding = (kBlock - left % kBlock) % kBlock;
  const std::size_t length = static_cast<std::size_t>(end - dropped) - padding;
  std::memcpy(to, dropped, length);
  return to + length;
}

// In place, a block's copies write as far as 63 bytes past where its output ends, into the text
// still to be read while fewer CRs than that have been dropped: until then a block and the next
// are taken into a window before any copy can reach them, and the copies read from there. Returns
// where in the text the rest begins, which no copy has reached.
template <class Set, class Drops>
std::size_t DropCrsInWindow(std::string_view text, char*& to, Drops& drops) {
  const char* const p = text.data();
  const std::size_t size = text.size();
  alignas(kBlock) char window[2 * kBlock] = {};
  if (size < 2 * kBlock) return 0;
  std::memcpy(window, p, 2 * kBlock);
  std::size_t at = 0;
  while (at + 2 * kBlock <= size) {
    to = DropCrsOfBlock<Set>(window, window[kBlock] == '\n', to, drops);
    at += kBlock;
    if (p + at - to >= static_cast<std::ptrdiff_t>(kBlock)) return at;
    std::memcpy(window, window + kBlock, kBlock);
    if (at + 2 * kBlock <= size) std::memcpy(window + kBlock, p + at + kBlock, kBlock);
  }
  // Fewer than two blocks are left, and the copies may have reached the first of them, which the
  // window holds.
  std::memcpy(window + kBlock, p + at + kBlock, size - at - kBlock);
  to = DropCrsOfRest<Set>(window, size - at, to, drops);
  return size;
}

template <class Set, class Drops>
std::size_t CrLfToLfLoop(std::string_view text, char* out, Drops drops) {
  const char* const p = text.data();
  char* to = out;
  std::size_t at = out == p ? DropCrsInWindow<Set>(text, to, drops) : 0;
  // Each copy reads up to 64 bytes on, and writes as far on from `to`, which lies at least 64
  // bytes before what is still to be read, or in another buffer.
  for (; at + 2 * kBlock <= text.size(); at += kBlock) {
    to = DropCrsOfBlock<Set>(p + at, p[at + kBlock] == '\n', to, drops);
  }
  if (at < text.size()) to = DropCrsOfRest<Set>(p + at, text.size() - at, to, drops);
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

// Each set's kernels: the loops above, built for its instructions as a whole.
#define TEXTPLUG_LINE_END_KERNELS(name, Set, ...)                                             \
  struct Set##Kernels {                                                                       \
    [[__VA_ARGS__]] static std::size_t LfToCrLf(std::string_view text, char* out) {           \
      return LfToCrLfLoop<Set>(text, out);                                                    \
    }                                                                                         \
    [[__VA_ARGS__]] static std::size_t CrLfToLf(std::string_view text, char* out) {           \
      return CrLfToLfLoop<Set>(text, out, DropEvery{});                                       \
    }                                                                                         \
    [[__VA_ARGS__]] static std::size_t CrLfToLfNoting(std::string_view text, char* out,       \
                                                      std::vector<std::uint8_t>& kinds) {     \
      return CrLfToLfLoop<Set>(text, out, DropEveryNoting{kinds});                            \
    }                                                                                         \
    [[__VA_ARGS__]] static std::size_t CrLfToLfWhere(std::string_view text, char* out,        \
                                                     const std::vector<std::uint8_t>& lf) {   \
      return CrLfToLfLoop<Set>(text, out, DropWhere{lf});                                     \
    }                                                                                         \
    [[__VA_ARGS__]] static std::size_t SqueezeLfLines(std::string_view text, char* out,       \
                                                      bool afterEmpty) {                      \
      return CrLfToLfLoop<Set>(text, out, DropEmptyAfterEmpty{afterEmpty ? 3U : 1U});         \
    }                                                                                         \
    [[__VA_ARGS__]] static LineEndTally CountLineEnds(std::string_view text, bool crBefore) { \
      return CountLineEndsLoop<Set>(text, crBefore);                                          \
    }                                                                                         \
    [[__VA_ARGS__]] static NulSearch FindNul(std::string_view text) {                         \
      return FindNulLoop<Set>(text);                                                          \
    }                                                                                         \
  };                                                                                          \
  constexpr LineEndKernels name = {Set##Kernels::LfToCrLf,       Set##Kernels::CrLfToLf,      \
                                   Set##Kernels::CrLfToLfNoting, Set##Kernels::CrLfToLfWhere, \
                                   Set##Kernels::SqueezeLfLines, Set##Kernels::CountLineEnds, \
                                   Set##Kernels::FindNul};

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

TEXTPLUG_LINE_END_KERNELS(kPortable, PortableSet, gnu::flatten)

#if defined(TEXTPLUG_LINE_END_VECTORS)
// ---- SSE2

#define TEXTPLUG_SSE2 gnu::target("sse2")

struct Sse2Set {
  [[TEXTPLUG_SSE2]] static std::uint64_t Equal(const char* p, char c) {
    const __m128i value = _mm_set1_epi8(c);
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, value)));
      mask |= std::uint64_t{bits} << (16 * i);
    }
    return mask;
  }
  [[TEXTPLUG_SSE2]] static void Copy64(char* to, const char* from) {
    for (std::size_t i = 0; i < 4; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i)));
    }
  }
};

TEXTPLUG_LINE_END_KERNELS(kSse2, Sse2Set, TEXTPLUG_SSE2, gnu::flatten)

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

// For each byte of dropped bits of eight bytes, the shuffle that closes the gaps: the places of
// the bytes kept, in order.
constexpr std::array<std::array<std::uint8_t, 8>, 256> kKeptBytes = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned dropped = 0; dropped < 256; ++dropped) {
    unsigned at = 0;
    for (std::uint8_t byte = 0; byte < 8; ++byte) {
      if ((dropped >> byte & 1) == 0) table[dropped][at++] = byte;
    }
  }
  return table;
}();

// Without AVX-512's compress, a set moves the bytes around the line ends eight at a time by a
// shuffle from a table, without a branch on how many line ends a block holds. Each group's place
// comes from the bits before it, not from the group before, so that the groups do not wait on
// each other.
#define TEXTPLUG_SHUFFLES gnu::target("ssse3,popcnt")

template <class Set>
struct Shuffled : Set {
  [[TEXTPLUG_SHUFFLES]] static char* InsertCrs(const char* block, std::uint64_t lfs, char* to) {
    return line_end_shuffles::InsertCrsByShuffles(block, lfs, to);
  }
  [[TEXTPLUG_SHUFFLES]] static char* CopyKept(const char* block, std::uint64_t dropped, char* to) {
    for (std::size_t group = 0; group < kBlock; group += 8) {
      const auto own = static_cast<std::uint8_t>(dropped >> group);
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + group));
      const __m128i places =
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKeptBytes[own].data()));
      char* const at = to + group - std::popcount(dropped & ((std::uint64_t{1} << group) - 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(bytes, places));
    }
    return to + kBlock - std::popcount(dropped);
  }
};

using Avx2ShuffledSet = Shuffled<Avx2Set>;

TEXTPLUG_LINE_END_KERNELS(kAvx2, Avx2ShuffledSet, TEXTPLUG_AVX2, gnu::flatten)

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

using Avx512ShuffledSet = Shuffled<Avx512Set>;

TEXTPLUG_LINE_END_KERNELS(kAvx512, Avx512ShuffledSet, TEXTPLUG_AVX512, gnu::flatten)

// ---- AVX-512 VBMI and VBMI2: the bytes around the line ends moved by one permutation and one
// compress, without a branch on how many line ends a block holds, which a text mixes at random.

#define TEXTPLUG_AVX512_VBMI2 gnu::target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,popcnt")

struct Avx512Vbmi2Set : Avx512Set {
  // 32 bytes at a time: each byte doubled, the first of an LF's two made its CR, and the second
  // of every other byte's two dropped.
  [[TEXTPLUG_AVX512_VBMI2]] static char* InsertCrs(const char* block, std::uint64_t /*lfs*/,
                                                   char* to) {
    constexpr std::uint64_t kEven = 0x5555555555555555;
    const __m512i doubling = _mm512_set_epi8(
        31, 31, 30, 30, 29, 29, 28, 28, 27, 27, 26, 26, 25, 25, 24, 24, 23, 23, 22, 22, 21, 21, 20,
        20, 19, 19, 18, 18, 17, 17, 16, 16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8,
        8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
    for (std::size_t half = 0; half < 2; ++half) {
      // Only the first 32 of the 64 bytes loaded are taken.
      const __m512i doubled = _mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, doubling,
                                                            _mm512_loadu_si512(block + 32 * half));
      const std::uint64_t lfs = _mm512_cmpeq_epi8_mask(doubled, _mm512_set1_epi8('\n'));
      const __m512i withCrs = _mm512_mask_mov_epi8(doubled, lfs & kEven, _mm512_set1_epi8('\r'));
      const std::uint64_t kept = kEven | lfs;
      _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(kept, withCrs));
      to += std::popcount(kept);
    }
    return to;
  }
  [[TEXTPLUG_AVX512_VBMI2]] static char* CopyKept(const char* block, std::uint64_t dropped,
                                                  char* to) {
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(~dropped, _mm512_loadu_si512(block)));
    return to + (kBlock - static_cast<std::size_t>(std::popcount(dropped)));
  }
};

TEXTPLUG_LINE_END_KERNELS(kAvx512Vbmi2, Avx512Vbmi2Set, TEXTPLUG_AVX512_VBMI2, gnu::flatten)
#endif

const LineEndKernels& Fastest() {
  static const LineEndKernels* const fastest = [] {
    for (const LineEndSet set :
         {LineEndSet::Avx512Vbmi2, LineEndSet::Avx512, LineEndSet::Avx2, LineEndSet::Sse2}) {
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
    case LineEndSet::Avx512Vbmi2:
      return CanRun(LineEndSet::Avx512) && __builtin_cpu_supports("avx512vbmi") &&
             __builtin_cpu_supports("avx512vbmi2");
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
    case LineEndSet::Avx512Vbmi2:
      return kAvx512Vbmi2;
#endif
    default:
      return kPortable;
  }
}

std::size_t LfToCrLf(std::string_view text, char* out) { return Fastest().lfToCrLf(text, out); }

std::size_t CrLfToLf(std::string_view text, char* out) { return Fastest().crLfToLf(text, out); }

std::size_t CrLfToLfNoting(std::string_view text, char* out, std::vector<std::uint8_t>& kinds) {
  return Fastest().crLfToLfNoting(text, out, kinds);
}

std::size_t CrLfToLfWhere(std::string_view text, char* out, const std::vector<std::uint8_t>& lf) {
  return Fastest().crLfToLfWhere(text, out, lf);
}

std::size_t SqueezeLfLines(std::string_view text, char* out, bool afterEmpty) {
  return Fastest().squeezeLfLines(text, out, afterEmpty);
}

LineEndTally CountLineEnds(std::string_view text, bool crBefore) {
  return Fastest().countLineEnds(text, crBefore);
}

NulSearch FindNul(std::string_view text) { return Fastest().findNul(text); }

std::size_t KeptBytes::Past(std::size_t kept) {
  for (;;) {
    const std::size_t want = kept + 2 * pairs_;
    if (want > text_.size()) return text_.size();
    if (want == scanned_) {
      if (want == 0 || want == text_.size() || text_[want - 1] != '\r' || text_[want] != '\n') {
        return want;
      }
      ++pairs_;  // the place fell inside a line end
      scanned_ = want + 1;
      continue;
    }
    pairs_ += CountLineEnds(text_.substr(scanned_, want - scanned_),
                            scanned_ > 0 && text_[scanned_ - 1] == '\r')
                  .crLfs;
    scanned_ = want;
  }
}

}  // namespace textplug::host

#include "host/utf8.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "host/clusters.h"
#include "host/code_points.h"
#include "host/stand_ins.h"
#include "host/words.h"

namespace textplug::host {
namespace {

using words::kHighBits;
using words::kLowBits;
using words::Load8;

constexpr std::size_t kNoFault = std::string_view::npos;
constexpr char kIdeographicSpaceUtf8[3] = {'\xE3', '\x80', '\x80'};

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  // iconv_open reports failure as (iconv_t)-1.
  bool ok() const {
    return cd_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  }

  // Converts all of `in` into `out` (or only checks it when `out` is null); returns the offset
  // where conversion stopped on a bad sequence, or kNoFault when all of it converted.
  std::size_t Convert(std::string_view in, std::string* out) {
    if (out != nullptr) out->clear();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char chunk[1 << 12];
    while (inLeft > 0) {
      char* outPtr = chunk;
      std::size_t outLeft = sizeof chunk;
      const std::size_t done = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      if (out != nullptr) out->append(chunk, sizeof chunk - outLeft);
      if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
        return static_cast<std::size_t>(inPtr - in.data());
      }
    }
    return kNoFault;
  }

 private:
  iconv_t cd_;
};

using code_points::CodePointAt;
using code_points::CodePointOf4;
using code_points::SequenceLength;

// Whether a code point that can join its neighbours starts at `p`, in text that ends at `end`.
[[gnu::always_inline]] inline bool JoinerAt(const Joiners& joiners, const char* p,
                                            const char* end) {
  if (p == end) return false;
  std::size_t length = 0;
  return joiners.Has(CodePointAt(p, end, length));
}

// Whether the valid UTF-8 character at `p`, `length` bytes long, is white space: ASCII blank
// bytes and the ideographic space.
bool IsWhiteSequence(const char* p, std::size_t length) {
  return length == 1 ? IsBlank(static_cast<unsigned char>(*p))
                     : length == 3 && p[0] == '\xE3' && p[1] == '\x80' && p[2] == '\x80';
}

// Copies the valid UTF-8 character at `from`, in a text that ends at `end`, to `to` and returns
// its length. Where the text has them, four bytes are moved whatever the length (a character has
// at most four), for the next character to write over what follows it.
std::size_t CopyCharacter(char* to, const char* from, const char* end) {
  const std::size_t length = SequenceLength(static_cast<unsigned char>(*from));
  if (end - from >= 4) {
    std::memcpy(to, from, 4);
  } else {
    for (std::size_t k = 0; k < length; ++k) to[k] = from[k];
  }
  return length;
}

// Stores a stand-in packed as StandIns packs it. Two bytes are always stored: a character of
// two or more bytes has room for its stand-in, and the second byte after ASCII falls in the room
// after the result, or is overwritten.
char* Store(std::uint32_t packed, char* o) {
  o[0] = static_cast<char>(packed & 0xFF);
  o[1] = static_cast<char>(packed >> 8 & 0xFF);
  return o + (packed >> 16);
}

// The module's bytes for the clusters of `stretch`, which ends in `end`, at `o`: a cluster of
// one code point as that code point goes on its own, any other as a stand-in by its first.
char* EncodeClusters(std::string_view stretch, const char* end, StandIns& standIns,
                     std::vector<std::size_t>& ends, char* o) {
  SharedClusterBreaks().Find(stretch, ends);
  std::size_t start = 0;
  for (const std::size_t stop : ends) {
    std::size_t length = 0;
    const char32_t first = CodePointAt(stretch.data() + start, end, length);
    o = Store(start + length == stop ? standIns.Packed(first) : standIns.PackedCluster(first), o);
    start = stop;
  }
  return o;
}

}  // namespace

namespace {

// The module's bytes for each code point of the Basic Multilingual Plane, packed as StandIns
// packs them, looked up once for each code point the first time a text holds it, with kSlow for
// one that can join its neighbours. A code point outside the plane looks up kOutsideBmp, a
// surrogate, which valid text lacks, and goes the slow way too.
class ModuleForms {
 public:
  static constexpr std::uint32_t kSlow = 0x80000000;
  static constexpr char32_t kOutsideBmp = 0xD800;

  // Each thread's own, as each fills its table in as it goes.
  static ModuleForms& Get() {
    thread_local ModuleForms forms;
    return forms;
  }

  std::uint32_t* Entries() { return entries_.data(); }

 private:
  ModuleForms() : entries_(0x10000) {
    const Joiners& joiners = Joiners::Get();
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (joiners.Has(c)) entries_[c] = kSlow;
    }
    entries_[kOutsideBmp] = kSlow;
  }

  std::vector<std::uint32_t> entries_;  // 0 for a code point not yet looked up
};

// The bytes of 64 at `p` that have their high bit set, and those that start a code point, as
// bits, byte k's bit k.
struct BlockBits {
  std::uint64_t high = 0;
  std::uint64_t starts = 0;
};

BlockBits BitsOf64(const char* p) {
  BlockBits bits;
#if defined(__SSE2__)
  for (std::size_t k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    // Continuation bytes, 0x80-0xBF, are those below 0xC0 as signed bytes.
    const auto continuations = static_cast<unsigned>(_mm_movemask_epi8(
                                   _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0))))) &
                               high;
    bits.high |= std::uint64_t{high} << (16 * k);
    bits.starts |= std::uint64_t{~continuations & 0xFFFF} << (16 * k);
  }
#else
  for (std::size_t k = 0; k < 64; ++k) {
    const auto b = static_cast<unsigned char>(p[k]);
    bits.high |= static_cast<std::uint64_t>(b >> 7) << k;
    bits.starts |= std::uint64_t{(b & 0xC0) != 0x80} << k;
  }
#endif
  return bits;
}

// Copies the sixteen bytes at `p` to `o`, with a CR before each LF when `lfToCrLf`, and returns
// where they end. Sixteen bytes more are read after them, and written after their end, when
// they hold an LF: each LF's CR goes in place, and the bytes from the LF on are stored again
// one further on.
[[gnu::always_inline]] inline char* CopyLines16(const char* p, char* o, bool lfToCrLf) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
  if (lfToCrLf) {
    auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    while (lfs != 0) {
      const auto k = static_cast<unsigned>(__builtin_ctz(lfs));
      lfs &= lfs - 1;
      o[k] = '\r';
      ++o;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)));
    }
  }
  return o + 16;
#else
  for (std::size_t k = 0; k < 16; ++k) {
    if (lfToCrLf && p[k] == '\n') *o++ = '\r';
    *o++ = p[k];
  }
  return o;
#endif
}

#if defined(__SSE2__)
// For each byte, the positions of its bits that are set, lowest first.
constexpr auto kBitInByte = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (std::size_t b = 0; b < 256; ++b) {
    std::size_t n = 0;
    for (std::uint8_t bit = 0; bit < 8; ++bit) {
      if ((b >> bit & 1) != 0) table[b][n++] = bit;
    }
  }
  return table;
}();

// The position of bit `rank` (from 0) among those set in `bits`, or 64 when fewer are set:
// each byte's count by halving, their running sums in one multiplication, the byte where they
// pass `rank` by one subtraction, and the bit within it from a table.
inline unsigned SelectBit(std::uint64_t bits, unsigned rank) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  std::uint64_t counts = bits - (bits >> 1 & 0x5555555555555555);
  counts = (counts & 0x3333333333333333) + (counts >> 2 & 0x3333333333333333);
  counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0F;
  const std::uint64_t sums = counts * kOnes;  // each byte: the bits set up to its end
  const std::uint64_t past = ((sums | kHighBits) - kOnes * (rank + 1)) & kHighBits;
  if (past == 0) return 64;
  const unsigned byte = static_cast<unsigned>(__builtin_ctzll(past)) / 8;
  const unsigned before = byte == 0 ? 0 : static_cast<unsigned>(sums >> (8 * byte - 8) & 0xFF);
  return 8 * byte + kBitInByte[bits >> (8 * byte) & 0xFF][rank - before];
}
#endif

#if defined(__x86_64__) || defined(__i386__)
#define TEXTPLUG_CONVERSION_VECTORS 1

// ---- The conversions 64 bytes at a time, a template over what each vector set gives for a
// block (ConversionBlocks): its bytes of each kind as bits, byte k's bit k, and the module's
// bytes for a group of its characters.

// The bytes of a block that start a code point or are not ASCII, and whether one of them starts
// a code point of four bytes, outside the Basic Multilingual Plane.
struct StartBits {
  std::uint64_t high = 0;
  std::uint64_t starts = 0;
  bool outsideBmp = false;
};

template <class Blocks>
concept ConversionBlocks = requires(const char* p, std::uint64_t bits, const std::uint32_t* forms,
                                    char* o) {
  // Characters taken in a group.
  { Blocks::kGroup } -> std::convertible_to<unsigned>;
  { Blocks::Classify(p) } -> std::same_as<StartBits>;
  // The characters that start in the block at `p`, where `bits` are those that start one: each
  // group's stand-ins at `o`, `count` characters in all, their bytes read from `p` up to the
  // 64 bytes after the block; where they end, or null where one must go a character at a time.
  typename Blocks::Characters;
  requires requires(const typename Blocks::Characters& characters) {
    { characters.template Encode<0>(0U, forms, std::uint32_t{}, o) } -> std::same_as<char*>;
  };
  // Which of the 64 bytes at `p` and at `o` are alike; which are lead bytes of code page 932;
  // which are the byte given; and which start a code point.
  { Blocks::Same(p, p) } -> std::same_as<std::uint64_t>;
  { Blocks::Cp932Leads(p) } -> std::same_as<std::uint64_t>;
  { Blocks::Find(p, *p) } -> std::same_as<std::uint64_t>;
  { Blocks::CodePointStarts(p) } -> std::same_as<std::uint64_t>;
  // The position of bit `rank` among those set, which are more.
  { Blocks::Select(bits, 0U) } -> std::same_as<unsigned>;
};

// The stand-ins of a block's characters, group by group, while none fails.
template <class Blocks, unsigned kGroup = 0>
[[gnu::always_inline]] inline char* EncodeGroups(const typename Blocks::Characters& characters,
                                                 unsigned count, const std::uint32_t* forms,
                                                 std::uint32_t lfForm, char* o) {
  if constexpr (kGroup * Blocks::kGroup < 64) {
    if (o == nullptr || count <= kGroup * Blocks::kGroup) return o;
    o = characters.template Encode<kGroup>(count, forms, lfForm, o);
    return EncodeGroups<Blocks, kGroup + 1>(characters, count, forms, lfForm, o);
  } else {
    return o;
  }
}

// The characters that start in the 64 bytes at `p`, all of which code points below U+10000, a
// group at a time: their module forms looked up in the table. 128 bytes are read from `p`.
// Returns where the next block starts, with `o` moved on, or null when the block holds a
// character of four bytes, or one that must go a character at a time.
template <ConversionBlocks Blocks>
const char* EncodeBlock(const char* p, char*& o, const std::uint32_t* forms, std::uint32_t lfForm,
                        bool lfToCrLf) {
  const StartBits bits = Blocks::Classify(p);
  if (bits.high == 0) {
    for (std::ptrdiff_t k = 0; k < 64; k += 16) o = CopyLines16(p + k, o, lfToCrLf);
    return p + 64;
  }
  if (bits.outsideBmp) return nullptr;
  const auto count = static_cast<unsigned>(std::popcount(bits.starts));
  const typename Blocks::Characters characters(p, bits.starts);
  char* const q = EncodeGroups<Blocks>(characters, count, forms, lfForm, o);
  if (q == nullptr) return nullptr;
  o = q;
  const auto last = static_cast<std::size_t>(63 - std::countl_zero(bits.starts));
  return p + last + SequenceLength(static_cast<unsigned char>(p[last]));
}

// The second bytes of two-byte characters among 64 bytes of the module's that start with a
// character, whose lead-range bytes are `leads`: a byte is one where an odd run of them stands
// before it.
constexpr std::uint64_t SecondBytes64(std::uint64_t leads) {
  constexpr std::uint64_t kEven = 0x5555555555555555;
  const std::uint64_t followsLead = leads << 1;
  const std::uint64_t oddStarts = leads & ~kEven & ~followsLead;
  const std::uint64_t evenRuns = oddStarts + leads;
  return (kEven ^ (evenRuns << 1)) & followsLead;
}

// Moves the result `r` and the given bytes `given` on over the whole characters where the two
// agree, 64 bytes at a time, as far as 64 bytes can be read from both (65 from `given`), a CR
// that the host put before an LF going with it when `lfToCrLf`. Returns how many characters of
// the original they stand for; `parted` tells whether the two parted.
template <ConversionBlocks Blocks>
std::size_t TakeAgreeing(const char*& r, const char* resultEnd, const char*& given,
                         const char* givenEnd, bool lfToCrLf, bool& parted) {
  std::size_t characters = 0;
  std::uint64_t splitLead = 0;
  std::uint64_t splitCr = 0;
  parted = false;
  while (resultEnd - r >= 64 && givenEnd - given >= 65) {
    const std::uint64_t same = Blocks::Same(given, r);
    const std::uint64_t leads = Blocks::Cp932Leads(given);
    const std::uint64_t second =
        splitLead != 0 ? SecondBytes64(leads >> 1) << 1 | 1 : SecondBytes64(leads);
    std::uint64_t inserted = 0;
    if (lfToCrLf) inserted = Blocks::Find(given, '\r') & Blocks::Find(given + 1, '\n');
    const std::uint64_t starts = ~second & ~inserted;
    if (same == ~std::uint64_t{0}) {
      characters += static_cast<std::size_t>(std::popcount(starts));
      splitLead = (leads & ~second) >> 63;
      splitCr = inserted >> 63;
      r += 64;
      given += 64;
      continue;
    }
    auto taken = static_cast<unsigned>(std::countr_zero(~same));
    if (taken > 0 && ((second >> taken & 1) != 0 || (inserted >> (taken - 1) & 1) != 0)) {
      --taken;
    }
    characters +=
        static_cast<std::size_t>(std::popcount(starts & ((std::uint64_t{1} << taken) - 1)));
    r += taken;
    given += taken;
    if (taken > 0) splitLead = splitCr = 0;
    parted = true;
    break;
  }
  if (splitLead != 0) --characters;
  if ((splitLead | splitCr) != 0) {
    --r;
    --given;
  }
  return characters;
}

// Where the `count` code points from `p` end, when that is found before the last 64 bytes
// before `end`; else null, with `p` moved on by whole blocks and `count` made those left after
// them.
template <ConversionBlocks Blocks>
const char* PastCodePoints(const char*& p, const char* end, std::size_t& count) {
  while (end - p >= 64) {
    const std::uint64_t starts = Blocks::CodePointStarts(p);
    const auto inBlock = static_cast<std::size_t>(std::popcount(starts));
    if (count < inBlock) return p + Blocks::Select(starts, static_cast<unsigned>(count));
    count -= inBlock;
    p += 64;
  }
  return nullptr;
}

// ---- AVX-512 F, BW, VL, VBMI and VBMI2: sixteen characters at a time

// GCC's headers start the unmasked AVX-512 forms from an undefined vector, which its warnings
// take for uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define TEXTPLUG_AVX512 \
  gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")

// The position of bit `rank` among those set in `bits`, which are more, by BMI2's bit deposit.
[[gnu::target("bmi,bmi2")]] inline unsigned SelectByDeposit(std::uint64_t bits, unsigned rank) {
  return static_cast<unsigned>(_tzcnt_u64(_pdep_u64(std::uint64_t{1} << rank, bits)));
}

// Whether each of the 64 bytes in `v` lies from `low` to `low + span`.
[[TEXTPLUG_AVX512]] inline std::uint64_t Within64(__m512i v, unsigned char low,
                                                  unsigned char span) {
  return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(low))),
                                _mm512_set1_epi8(static_cast<char>(span)));
}

struct Avx512Blocks {
  static constexpr unsigned kGroup = 16;

  [[TEXTPLUG_AVX512]] static StartBits Classify(const char* p) {
    const __m512i v = _mm512_loadu_si512(p);
    const std::uint64_t high = _mm512_movepi8_mask(v);
    // Continuation bytes, 0x80-0xBF, are those below 0xC0 as signed bytes.
    return {high, ~(_mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(0xC0))) & high),
            _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xF0))) != 0};
  }

  // The block's characters' first, second and third bytes, each in the byte of its place among
  // them: the places of their first bytes compacted, and the bytes fetched by byte permutes.
  class Characters {
   public:
    [[TEXTPLUG_AVX512]] Characters(const char* p, std::uint64_t starts) {
      const __m512i v = _mm512_loadu_si512(p);
      const __m512i after = _mm512_loadu_si512(p + 64);
      alignas(64) static constexpr std::array<std::uint8_t, 64> kPlaces = [] {
        std::array<std::uint8_t, 64> places{};
        for (std::size_t k = 0; k < 64; ++k) places[k] = static_cast<std::uint8_t>(k);
        return places;
      }();
      const __m512i first = _mm512_maskz_compress_epi8(starts, _mm512_load_si512(kPlaces.data()));
      const __m512i second = _mm512_add_epi8(first, _mm512_set1_epi8(1));
      const __m512i third = _mm512_add_epi8(second, _mm512_set1_epi8(1));
      b0_ = _mm512_permutexvar_epi8(first, v);
      b1_ = _mm512_permutex2var_epi8(v, second, after);
      b2_ = _mm512_permutex2var_epi8(v, third, after);
    }

    // The module's bytes for the sixteen characters of group `kAt`, of `count` in the block.
    template <int kAt>
    [[TEXTPLUG_AVX512]] char* Encode(unsigned count, const std::uint32_t* forms,
                                     std::uint32_t lfForm, char* o) const {
      const __m512i x0 = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b0_, kAt));
      const __m512i x1 = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b1_, kAt));
      const __m512i x2 = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b2_, kAt));
      const __m512i low6 = _mm512_set1_epi32(0x3F);
      const __mmask16 two = _mm512_cmplt_epu32_mask(x0, _mm512_set1_epi32(0xE0)) &
                            _mm512_cmpge_epu32_mask(x0, _mm512_set1_epi32(0xC0));
      const __mmask16 three = _mm512_cmpge_epu32_mask(x0, _mm512_set1_epi32(0xE0));
      const __m512i tail2 = _mm512_and_si512(x1, low6);
      __m512i c = x0;
      c = _mm512_mask_mov_epi32(
          c, two,
          _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(x0, _mm512_set1_epi32(0x1F)), 6),
                          tail2));
      c = _mm512_mask_mov_epi32(
          c, three,
          _mm512_or_si512(
              _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(x0, _mm512_set1_epi32(0x0F)), 12),
                              _mm512_slli_epi32(tail2, 6)),
              _mm512_and_si512(x2, low6)));
      const unsigned left = count - 16 * kAt;
      const auto valid = static_cast<__mmask16>(left >= 16 ? 0xFFFF : (1U << left) - 1);
      __m512i form = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), valid, c,
                                                 reinterpret_cast<const int*>(forms), 4);
      if (_mm512_mask_cmple_epi32_mask(valid, form, _mm512_setzero_si512()) != 0) return nullptr;
      form = _mm512_mask_mov_epi32(form, _mm512_cmpeq_epi32_mask(c, _mm512_set1_epi32('\n')),
                                   _mm512_set1_epi32(static_cast<int>(lfForm)));
      // Each stand-in's two bytes, and the second only where it has two.
      const __mmask16 pairs =
          _mm512_mask_cmpeq_epi32_mask(valid, _mm512_srli_epi32(form, 16), _mm512_set1_epi32(2));
      const auto keep =
          static_cast<__mmask32>(_pdep_u32(valid, 0x55555555) | _pdep_u32(pairs, 0xAAAAAAAA));
      const __m256i bytes = _mm256_maskz_compress_epi8(keep, _mm512_cvtepi32_epi16(form));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
      return o + _mm_popcnt_u32(keep);
    }

   private:
    __m512i b0_;
    __m512i b1_;
    __m512i b2_;
  };

  [[TEXTPLUG_AVX512]] static std::uint64_t Same(const char* a, const char* b) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(a), _mm512_loadu_si512(b));
  }

  // Code page 932's lead bytes, 0x81-0x9F and 0xE0-0xFC.
  [[TEXTPLUG_AVX512]] static std::uint64_t Cp932Leads(const char* p) {
    const __m512i v = _mm512_loadu_si512(p);
    return Within64(v, 0x81, 0x1E) | Within64(v, 0xE0, 0x1C);
  }

  [[TEXTPLUG_AVX512]] static std::uint64_t Find(const char* p, char b) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(b));
  }

  [[TEXTPLUG_AVX512]] static std::uint64_t CodePointStarts(const char* p) {
    return ~_mm512_cmpeq_epi8_mask(
        _mm512_and_si512(_mm512_loadu_si512(p), _mm512_set1_epi8(static_cast<char>(0xC0))),
        _mm512_set1_epi8(static_cast<char>(0x80)));
  }

  [[TEXTPLUG_AVX512]] static unsigned Select(std::uint64_t bits, unsigned rank) {
    return SelectByDeposit(bits, rank);
  }
};

// Where the next 32 bytes of the result are all ASCII and the original's characters that are not
// white space go on with the very bytes of theirs, in ASCII, the two pair up as they stand: the
// result's 32 bytes go out, and the original moves on past the last of those characters.
// Returns false, with nothing moved, where they do not; 64 bytes of the original are read.
// `lineEnds` becomes the count of the original's LFs passed.
[[TEXTPLUG_AVX512]] bool PairAsciiResultAvx512(const char*& r, const char*& from, char*& o,
                                               std::size_t& lineEnds) {
  const __m256i result = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r));
  if (_mm256_movemask_epi8(result) != 0) return false;
  const __m512i original = _mm512_loadu_si512(from);
  const __mmask32 kept = ~(_mm256_cmpeq_epi8_mask(result, _mm256_set1_epi8(' ')) |
                           _mm256_cmple_epu8_mask(_mm256_sub_epi8(result, _mm256_set1_epi8('\t')),
                                                  _mm256_set1_epi8('\r' - '\t')));
  const __mmask64 originalKept =
      ~(_mm512_cmpeq_epi8_mask(original, _mm512_set1_epi8(' ')) |
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(original, _mm512_set1_epi8('\t')),
                               _mm512_set1_epi8('\r' - '\t')));
  const auto count = static_cast<unsigned>(_mm_popcnt_u32(kept));
  std::uint64_t through = 0;  // the original's bytes up to its last character taken
  if (count > 0) {
    const std::uint64_t last = _pdep_u64(std::uint64_t{1} << (count - 1), originalKept);
    if (last == 0) return false;
    through = last | (last - 1);
    if ((_mm512_movepi8_mask(original) & through) != 0) return false;
    const __m256i taken = _mm256_maskz_compress_epi8(kept, result);
    const __m256i given =
        _mm512_castsi512_si256(_mm512_maskz_compress_epi8(originalKept, original));
    const std::uint32_t agree = _mm256_cmpeq_epi8_mask(taken, given);
    const std::uint32_t wanted = count == 32 ? ~0U : (1U << count) - 1;
    if ((agree & wanted) != wanted) return false;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), result);
  o += 32;
  r += 32;
  from += _mm_popcnt_u64(through);
  lineEnds = static_cast<std::size_t>(
      _mm_popcnt_u64(_mm512_cmpeq_epi8_mask(original, _mm512_set1_epi8('\n')) & through));
  return true;
}

// ---- AVX2 with BMI1 and POPCNT: eight characters at a time; with BMI2 too, for the position
// of a bit among others, where its bit deposit is quick

#define TEXTPLUG_AVX2 gnu::target("avx2,bmi,popcnt")
#define TEXTPLUG_AVX2_BMI2 gnu::target("avx2,bmi,bmi2,popcnt")

[[TEXTPLUG_AVX2]] inline __m256i Load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[TEXTPLUG_AVX2]] inline std::uint64_t Bits32(__m256i v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

// The sixteen bytes at `p` in sixteen bits each.
[[TEXTPLUG_AVX2]] inline __m256i Widened16(const char* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Whether each of the 32 bytes in `v` lies from `low` to `low + span`.
[[TEXTPLUG_AVX2]] inline std::uint64_t Within32(__m256i v, unsigned char low, unsigned char span) {
  const __m256i shifted = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(low)));
  return Bits32(_mm256_cmpeq_epi8(
      _mm256_min_epu8(shifted, _mm256_set1_epi8(static_cast<char>(span))), shifted));
}

// For each way of having eight stand-ins of one or two bytes, bit k set where the k-th has two,
// the byte shuffle that takes their sixteen bytes, two for each, to the bytes that they have.
alignas(16) constexpr auto kStandInBytes = [] {
  std::array<std::array<std::uint8_t, 16>, 256> table{};
  for (std::size_t pairs = 0; pairs < 256; ++pairs) {
    std::size_t n = 0;
    for (std::uint8_t k = 0; k < 8; ++k) {
      table[pairs][n++] = static_cast<std::uint8_t>(2 * k);
      if ((pairs >> k & 1) != 0) table[pairs][n++] = static_cast<std::uint8_t>(2 * k + 1);
    }
    while (n < 16) table[pairs][n++] = 0x80;
  }
  return table;
}();

// For each way of having some of eight code points of sixteen bits start a character, bit k set
// where the k-th does, the byte shuffle that takes those to the front.
alignas(16) constexpr auto kStartCodes = [] {
  std::array<std::array<std::uint8_t, 16>, 256> table{};
  for (std::size_t starts = 0; starts < 256; ++starts) {
    std::size_t n = 0;
    for (std::uint8_t k = 0; k < 8; ++k) {
      if ((starts >> k & 1) == 0) continue;
      table[starts][n++] = static_cast<std::uint8_t>(2 * k);
      table[starts][n++] = static_cast<std::uint8_t>(2 * k + 1);
    }
    while (n < 16) table[starts][n++] = 0x80;
  }
  return table;
}();

struct Avx2Blocks {
  static constexpr unsigned kGroup = 8;

  [[TEXTPLUG_AVX2]] static StartBits Classify(const char* p) {
    StartBits bits;
    for (unsigned k = 0; k < 64; k += 32) {
      const __m256i v = Load32(p + k);
      bits.high |= Bits32(v) << k;
      // Continuation bytes, 0x80-0xBF, are those below 0xC0 as signed bytes.
      bits.starts |= Bits32(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC0)), v)) << k;
      const __m256i fourBytes = _mm256_set1_epi8(static_cast<char>(0xF0));
      bits.outsideBmp |= Bits32(_mm256_cmpeq_epi8(_mm256_max_epu8(v, fourBytes), v)) != 0;
    }
    bits.starts = ~bits.starts;
    return bits;
  }

  // The code points of the block's characters in order: the one that would start at each of
  // its bytes, sixteen at a time, and those that do start there taken eight bytes at a time by a
  // shuffle from a table. Their module forms are looked up one by one: a gather of eight, which
  // AVX2 has, takes longer on most processors than the eight loads it stands for.
  class Characters {
   public:
    [[TEXTPLUG_AVX2]] Characters(const char* p, std::uint64_t starts) {
      unsigned n = 0;
      for (unsigned k = 0; k < 64; k += 16) {
        const __m256i c = CodePoints16(p + k);
        for (unsigned half = 0; half < 2; ++half) {
          const auto eight = static_cast<unsigned>(starts >> (k + 8 * half) & 0xFF);
          const __m128i codes =
              half == 0 ? _mm256_castsi256_si128(c) : _mm256_extracti128_si256(c, 1);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(codes_.data() + n),
                           _mm_shuffle_epi8(codes, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                       kStartCodes[eight].data()))));
          n += static_cast<unsigned>(std::popcount(eight));
        }
      }
    }

    // The module's bytes for the eight characters of group `kAt`, of `count` in the block.
    template <int kAt>
    [[TEXTPLUG_AVX2]] char* Encode(unsigned count, const std::uint32_t* forms, std::uint32_t lfForm,
                                   char* o) const {
      const std::uint16_t* const c = codes_.data() + std::size_t{8} * kAt;
      __m128i low = _mm_cvtsi32_si128(static_cast<int>(forms[c[0]]));
      low = _mm_insert_epi32(low, static_cast<int>(forms[c[1]]), 1);
      low = _mm_insert_epi32(low, static_cast<int>(forms[c[2]]), 2);
      low = _mm_insert_epi32(low, static_cast<int>(forms[c[3]]), 3);
      __m128i high = _mm_cvtsi32_si128(static_cast<int>(forms[c[4]]));
      high = _mm_insert_epi32(high, static_cast<int>(forms[c[5]]), 1);
      high = _mm_insert_epi32(high, static_cast<int>(forms[c[6]]), 2);
      high = _mm_insert_epi32(high, static_cast<int>(forms[c[7]]), 3);
      __m256i form = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
      const unsigned left = count - 8 * kAt;
      const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(left)),
                                               _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      if (!_mm256_testz_si256(valid, _mm256_cmpgt_epi32(_mm256_set1_epi32(1), form))) {
        return nullptr;
      }
      // Only the LF has the LF's own form: a stand-in is never white space.
      form = _mm256_blendv_epi8(
          form, _mm256_set1_epi32(static_cast<int>(lfForm)),
          _mm256_cmpeq_epi32(form, _mm256_set1_epi32(static_cast<int>(Pack('\n', 0, 1)))));
      // Each stand-in's two bytes side by side, and the second only where it has two.
      const auto pairs =
          static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(
              valid, _mm256_cmpeq_epi32(_mm256_srli_epi32(form, 16), _mm256_set1_epi32(2))))));
      const __m256i lows = _mm256_shuffle_epi8(
          form, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4,
                                 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
      const __m128i both = _mm256_castsi256_si128(_mm256_permute4x64_epi64(lows, 0x08));
      const __m128i bytes = _mm_shuffle_epi8(
          both, _mm_load_si128(reinterpret_cast<const __m128i*>(kStandInBytes[pairs].data())));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
      return o + (left >= 8 ? 8 : left) + std::popcount(pairs);
    }

   private:
    // The code points that would start at each of the sixteen bytes at `p`, of up to three
    // bytes, reading two bytes past them.
    [[TEXTPLUG_AVX2]] static __m256i CodePoints16(const char* p) {
      const __m256i x0 = Widened16(p);
      const __m256i low6 = _mm256_set1_epi16(0x3F);
      const __m256i tail2 = _mm256_and_si256(Widened16(p + 1), low6);
      const __m256i two = _mm256_or_si256(
          _mm256_slli_epi16(_mm256_and_si256(x0, _mm256_set1_epi16(0x1F)), 6), tail2);
      // The lead byte's high bits leave the sixteen bits of the lane.
      const __m256i three =
          _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(x0, 12), _mm256_slli_epi16(tail2, 6)),
                          _mm256_and_si256(Widened16(p + 2), low6));
      const __m256i c =
          _mm256_blendv_epi8(x0, two, _mm256_cmpgt_epi16(x0, _mm256_set1_epi16(0xBF)));
      return _mm256_blendv_epi8(c, three, _mm256_cmpgt_epi16(x0, _mm256_set1_epi16(0xDF)));
    }

    // Those past the block's characters are 0: each group's eight are read whole.
    std::array<std::uint16_t, 64> codes_{};
  };

  [[TEXTPLUG_AVX2]] static std::uint64_t Same(const char* a, const char* b) {
    return Bits32(_mm256_cmpeq_epi8(Load32(a), Load32(b))) |
           Bits32(_mm256_cmpeq_epi8(Load32(a + 32), Load32(b + 32))) << 32;
  }

  // Code page 932's lead bytes, 0x81-0x9F and 0xE0-0xFC.
  [[TEXTPLUG_AVX2]] static std::uint64_t Cp932Leads(const char* p) {
    std::uint64_t leads = 0;
    for (unsigned k = 0; k < 64; k += 32) {
      const __m256i v = Load32(p + k);
      leads |= (Within32(v, 0x81, 0x1E) | Within32(v, 0xE0, 0x1C)) << k;
    }
    return leads;
  }

  [[TEXTPLUG_AVX2]] static std::uint64_t Find(const char* p, char b) {
    const __m256i bytes = _mm256_set1_epi8(b);
    return Bits32(_mm256_cmpeq_epi8(Load32(p), bytes)) |
           Bits32(_mm256_cmpeq_epi8(Load32(p + 32), bytes)) << 32;
  }

  // Every byte but continuations, 0x80-0xBF: those above 0xBF as signed bytes.
  [[TEXTPLUG_AVX2]] static std::uint64_t CodePointStarts(const char* p) {
    const __m256i last = _mm256_set1_epi8(static_cast<char>(0xBF));
    return Bits32(_mm256_cmpgt_epi8(Load32(p), last)) |
           Bits32(_mm256_cmpgt_epi8(Load32(p + 32), last)) << 32;
  }

  // Without BMI2, whose bit deposit some processors that have AVX2 run in microcode.
  [[TEXTPLUG_AVX2]] static unsigned Select(std::uint64_t bits, unsigned rank) {
    return SelectBit(bits, rank);
  }
};

struct Avx2DepositBlocks : Avx2Blocks {
  [[TEXTPLUG_AVX2_BMI2]] static unsigned Select(std::uint64_t bits, unsigned rank) {
    return SelectByDeposit(bits, rank);
  }
};

static_assert(ConversionBlocks<Avx2Blocks> && ConversionBlocks<Avx2DepositBlocks> &&
              ConversionBlocks<Avx512Blocks>);

// The walks above built for each set as a whole; each runs only on a processor that has it.
[[TEXTPLUG_AVX2, gnu::flatten]] const char* EncodeBlockAvx2(const char* p, char*& o,
                                                            const std::uint32_t* forms,
                                                            std::uint32_t lfForm, bool lfToCrLf) {
  return EncodeBlock<Avx2Blocks>(p, o, forms, lfForm, lfToCrLf);
}

[[TEXTPLUG_AVX512, gnu::flatten]] const char* EncodeBlockAvx512(const char* p, char*& o,
                                                                const std::uint32_t* forms,
                                                                std::uint32_t lfForm,
                                                                bool lfToCrLf) {
  return EncodeBlock<Avx512Blocks>(p, o, forms, lfForm, lfToCrLf);
}

[[TEXTPLUG_AVX2, gnu::flatten]] std::size_t TakeAgreeingAvx2(const char*& r, const char* resultEnd,
                                                             const char*& given,
                                                             const char* givenEnd, bool lfToCrLf,
                                                             bool& parted) {
  return TakeAgreeing<Avx2Blocks>(r, resultEnd, given, givenEnd, lfToCrLf, parted);
}

[[TEXTPLUG_AVX512, gnu::flatten]] std::size_t TakeAgreeingAvx512(const char*& r,
                                                                 const char* resultEnd,
                                                                 const char*& given,
                                                                 const char* givenEnd,
                                                                 bool lfToCrLf, bool& parted) {
  return TakeAgreeing<Avx512Blocks>(r, resultEnd, given, givenEnd, lfToCrLf, parted);
}

[[TEXTPLUG_AVX2_BMI2, gnu::flatten]] const char* PastCodePointsAvx2(const char*& p, const char* end,
                                                                    std::size_t& count) {
  return PastCodePoints<Avx2DepositBlocks>(p, end, count);
}

[[TEXTPLUG_AVX2, gnu::flatten]] const char* PastCodePointsAvx2NoPdep(const char*& p,
                                                                     const char* end,
                                                                     std::size_t& count) {
  return PastCodePoints<Avx2Blocks>(p, end, count);
}

[[TEXTPLUG_AVX512, gnu::flatten]] const char* PastCodePointsAvx512(const char*& p, const char* end,
                                                                   std::size_t& count) {
  return PastCodePoints<Avx512Blocks>(p, end, count);
}

bool CanRunAvx2Conversions() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
}

// AMD's processors before family 0x19 (Zen 3) run pdep and pext in microcode.
bool HasQuickBitDeposit() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("bmi2")) return false;
  if (!__builtin_cpu_is("amd")) return true;
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const unsigned base = eax >> 8 & 0xF;
  const unsigned family = base == 0xF ? base + (eax >> 20 & 0xFF) : base;
  return family >= 0x19;
}

bool CanRunAvx512Conversions() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

#if defined(__SSE2__)
// The first `count` of the sixteen bytes at `p`, fewer than sixteen, as CopyLines16 copies them;
// what it stores after their end is to be written over.
inline char* CopyLinesUpTo16(const char* p, unsigned count, char* o) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
  auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))) &
             ((1U << count) - 1);
  while (lfs != 0) {
    const auto k = static_cast<unsigned>(__builtin_ctz(lfs));
    lfs &= lfs - 1;
    o[k] = '\r';
    ++o;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)));
  }
  return o + count;
}
#endif

// Gives the module the stretch around the code point at `p`, which may join its neighbours, by
// clusters: from the code point before it, whose stand-in at `o` is taken back, unless that ends
// a line, to Joiners::StretchEnd. Returns where the stretch ends.
const char* EncodeStretch(const char* begin, const char* p, const char* end, StandIns& standIns,
                          std::vector<std::size_t>& ends, char*& o) {
  const std::string_view stretch = Joiners::Get().StretchAround(begin, p, end);
  if (stretch.data() < p) {
    std::size_t length = 0;
    o -= standIns.Packed(CodePointAt(stretch.data(), end, length)) >> 16;
  }
  o = EncodeClusters(stretch, end, standIns, ends, o);
  return stretch.data() + stretch.size();
}

constexpr std::uint32_t kCrLf = '\r' | '\n' << 8 | 2 << 16;

// The text to the module a character at a time, from `p` to `end`: the way for the text's
// last bytes, and for a character that the blocks leave to it.
class Encoder {
 public:
  Encoder(std::string_view utf8, bool lfToCrLf, char* o, ConversionSet set)
      : begin_(utf8.data()),
        end_(begin_ + utf8.size()),
        o_(o),
        lfForm_(lfToCrLf ? kCrLf : Pack('\n', 0, 1)),
        lfToCrLf_(lfToCrLf),
        set_(set) {}

  // Converts the whole text; returns where the module's bytes end.
  char* Run() {
    const char* p = begin_;
#if defined(TEXTPLUG_CONVERSION_VECTORS)
    if (set_ == ConversionSet::Avx512) {
      while (end_ - p >= 2 * kBlock + kAfterBlock) {
        const char* const next = EncodeBlockAvx512(p, o_, forms_, lfForm_, lfToCrLf_);
        p = next != nullptr ? next : Block(p);
      }
    } else if (set_ == ConversionSet::Avx2 || set_ == ConversionSet::Avx2NoPdep) {
      while (end_ - p >= 2 * kBlock + kAfterBlock) {
        const char* const next = EncodeBlockAvx2(p, o_, forms_, lfForm_, lfToCrLf_);
        p = next != nullptr ? next : Block(p);
      }
    }
#endif
    while (end_ - p >= kBlock + kAfterBlock) p = Block(p);
    while (p < end_) p = OneCharacter(p);
    return o_;
  }

  bool joins() const { return joins_; }

 private:
  static constexpr std::ptrdiff_t kBlock = 64;
  // What a block reads past its 64 bytes: the rest of a character that starts in it, and the
  // sixteen bytes after an LF that CopyLines16 reads.
  static constexpr std::ptrdiff_t kAfterBlock = 16;

  // The characters that start in the 64 bytes at `p`: sixteen bytes at a time where all of them
  // are ASCII, else each by one look-up, with no branch on their lengths, which a text mixes at
  // random; a character that needs more goes to OneCharacter. Returns where the next block
  // starts.
  const char* Block(const char* p) {
    const BlockBits bits = BitsOf64(p);
    if (bits.high == 0) {
      for (std::ptrdiff_t k = 0; k < kBlock; k += 16) o_ = CopyLines16(p + k, o_, lfToCrLf_);
      return p + kBlock;
    }
    std::uint32_t* const forms = forms_;
    char* o = o_;
    const char* next = p;
    for (std::uint64_t starts = bits.starts; starts != 0; starts &= starts - 1) {
      const char* const q = p + __builtin_ctzll(starts);
      const std::size_t length = SequenceLength(static_cast<unsigned char>(*q));
      const char32_t c = CodePointOf4(q, length);
      const std::uint32_t form = forms[c < 0x10000 ? c : ModuleForms::kOutsideBmp];
      if (static_cast<std::int32_t>(form) <= 0) {
        o_ = o;
        return OneCharacter(q);
      }
      o = Store(c == '\n' ? lfForm_ : form, o);
      next = q + length;
    }
    o_ = o;
    return next;
  }

  // The character at `p`, whatever it is; returns where the next one starts.
  const char* OneCharacter(const char* p) {
    std::size_t length = 0;
    const char32_t c = CodePointAt(p, end_, length);
    if (joiners_.Has(c)) {
      joins_ = true;
      return EncodeStretch(begin_, p, end_, standIns_, ends_, o_);
    }
    const std::uint32_t form = standIns_.Packed(c);
    if (c < 0x10000) forms_[c] = form;
    o_ = Store(c == '\n' ? lfForm_ : form, o_);
    return p + length;
  }

  const char* const begin_;
  const char* const end_;
  char* o_;
  const std::uint32_t lfForm_;
  const bool lfToCrLf_;
  const ConversionSet set_;
  bool joins_ = false;
  std::uint32_t* const forms_ = ModuleForms::Get().Entries();
  StandIns& standIns_ = SharedStandIns();
  const Joiners& joiners_ = Joiners::Get();
  std::vector<std::size_t> ends_;
};

}  // namespace

bool CanRun(ConversionSet set) {
#if defined(TEXTPLUG_CONVERSION_VECTORS)
  static const bool avx2 = CanRunAvx2Conversions();
  static const bool bmi2 = __builtin_cpu_supports("bmi2");
  static const bool avx512 = CanRunAvx512Conversions();
  switch (set) {
    case ConversionSet::Plain:
      return true;
    case ConversionSet::Avx2NoPdep:
      return avx2;
    case ConversionSet::Avx2:
      return avx2 && bmi2;
    case ConversionSet::Avx512:
      return avx512;
  }
  return false;
#else
  return set == ConversionSet::Plain;
#endif
}

ConversionSet FastestConversionSet() {
  static const ConversionSet fastest = [] {
    if (CanRun(ConversionSet::Avx512)) return ConversionSet::Avx512;
#if defined(TEXTPLUG_CONVERSION_VECTORS)
    if (CanRun(ConversionSet::Avx2) && HasQuickBitDeposit()) return ConversionSet::Avx2;
#endif
    return CanRun(ConversionSet::Avx2NoPdep) ? ConversionSet::Avx2NoPdep : ConversionSet::Plain;
  }();
  return fastest;
}

namespace {

// The set that EncodeForModule and DecodeFromModule run with, for every thread.
std::atomic<ConversionSet>& ChosenConversionSet() {
  static std::atomic<ConversionSet> chosen{FastestConversionSet()};
  return chosen;
}

}  // namespace

bool ForceConversionSet(ConversionSet set) {
  if (!CanRun(set)) return false;
  ChosenConversionSet().store(set, std::memory_order_relaxed);
  return true;
}

bool EncodeForModule(std::string_view utf8, bool lfToCrLf, Bytes& out, bool* joins) {
  return EncodeForModuleWith(ChosenConversionSet().load(std::memory_order_relaxed), utf8, lfToCrLf,
                             out, joins);
}

bool EncodeForModuleWith(ConversionSet set, std::string_view utf8, bool lfToCrLf, Bytes& out,
                         bool* joins) {
  // Every character takes at most as many bytes for the module as in UTF-8, but for LF, which
  // may take two; the 32 bytes after them leave room for 32-byte stores.
  if (!out.Reserve(out.size() + utf8.size() + (lfToCrLf ? utf8.size() : 0) + 1 + 32)) {
    return false;
  }
  Encoder encoder(utf8, lfToCrLf, out.data() + out.size(), set);
  char* const o = encoder.Run();
  if (joins != nullptr) *joins = encoder.joins();
  out.Resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

namespace {

// The module's result turned back into UTF-8: its white space as it stands (a wide space as
// U+3000), and every other character taken, in order, from the original, a cluster each. Without
// kClusters, for an original with no code point that joins, every code point is one.
template <bool kClusters>
class ResultDecoder {
 public:
  ResultDecoder(std::string_view result, std::string_view original, char* out,
                const GivenText* given, bool keepsRest, ConversionSet set)
      : set_(set),
        r_(result.data()),
        resultEnd_(r_ + result.size()),
        from_(original.data()),
        originalEnd_(from_ + original.size()),
        o_(out) {
    if (given != nullptr && !kClusters) {
      given_ = given->bytes.data();
      givenEnd_ = given_ + given->bytes.size();
      givenAt_ = from_ + given->from;
      lfToCrLf_ = given->lfToCrLf;
      passesWhite_ = !keepsRest;
    }
  }

  // Decodes the whole result; false when the original runs out first.
  bool Run() {
    while (r_ < resultEnd_) {
      if (PairAsciiResult() || PairGiven() || PairAsciiWord() || PairPlainCharacter()) continue;
      if (!PairOne()) return false;
    }
    return true;
  }

  // Moves past the original's white space, to its next cluster that is not white: runs of
  // empty lines and of spaces eight bytes at a time.
  void SkipWhite() {
    while (originalEnd_ - from_ >= 8 &&
           (Load8(from_) == kLowBits * '\n' || Load8(from_) == kLowBits * ' ') &&
           !JoinerAt(from_ + 8)) {
      from_ += 8;
    }
    while (from_ < originalEnd_) {
      const std::size_t length = SequenceLength(static_cast<unsigned char>(*from_));
      if (!IsWhiteSequence(from_, length)) return;
      // A space with combining marks after it is a cluster that is no white space; a line end
      // is never one.
      const bool lineEnd = *from_ == '\n' || *from_ == '\r';
      if (!lineEnd && JoinerAt(from_ + length) && ClusterEnd(from_) != from_ + length) {
        return;
      }
      from_ += length;
    }
  }

  const char* from() const { return from_; }
  const char* originalEnd() const { return originalEnd_; }
  char* out() const { return o_; }

 private:
  // Where the result and the original agree on eight ASCII bytes, their characters pair up as
  // they stand: white bytes with white bytes, the others with themselves, unless the last of
  // them starts a cluster that goes on.
  bool PairAsciiWord() {
    if (resultEnd_ - r_ < 8 || originalEnd_ - from_ < 8) return false;
    const std::uint64_t word = Load8(r_);
    if ((word & kHighBits) != 0 || word != Load8(from_)) return false;
    if (JoinerAt(from_ + 8)) return false;
    std::memcpy(o_, &word, sizeof word);
    o_ += 8;
    r_ += 8;
    from_ += 8;
    return true;
  }

  // Most characters are white space neither in the result nor where the original goes on, and
  // are clusters of one code point: such a character pairs with the original's next one by
  // table look-ups alone, with no branch on its length, which a text mixes at random.
  bool PairPlainCharacter() {
    if (resultEnd_ - r_ < 2 || originalEnd_ - from_ < 4) return false;
    const auto b = static_cast<unsigned char>(*r_);
    const auto next = static_cast<unsigned char>(*from_);
    const bool wide = ((b == 0x81) & (r_[1] == '\x40')) |
                      ((next == 0xE3) & (from_[1] == '\x80') & (from_[2] == '\x80'));
    const bool blankHere = IsBlank(b);
    const bool blankThere = IsBlank(next);
    if (blankHere | blankThere | wide) return false;
    // Whether the code point there joins was seen when the one before it was taken.
    if constexpr (kClusters) {
      const std::size_t length = SequenceLength(next);
      if (from_ != plain_ && joiners_.Has(CodePointOf4(from_, length))) return false;
      if (JoinerAt(from_ + length)) return false;
    }
    const std::size_t n = CopyCharacter(o_, from_, originalEnd_);
    o_ += n;
    from_ += n;
    if constexpr (kClusters) plain_ = from_;
    r_ += IsCp932Lead(b) ? 2 : 1;
    return true;
  }

  // One character of the result, whatever it is; false when the original has no character
  // left for it.
  bool PairOne() {
    const auto b = static_cast<unsigned char>(*r_);
    const std::size_t length = IsCp932Lead(b) && r_ + 1 < resultEnd_ ? 2 : 1;
    if (length == 1 && IsBlank(b)) {
      *o_++ = static_cast<char>(b);
    } else if (length == 2 && IsModuleWideSpace(r_)) {
      std::memcpy(o_, kIdeographicSpaceUtf8, sizeof kIdeographicSpaceUtf8);
      o_ += 3;
    } else {
      SkipWhite();
      if (from_ == originalEnd_) return false;
      std::size_t first = 0;
      const char32_t c = CodePointAt(from_, originalEnd_, first);
      const bool alone = !kClusters || (!joiners_.Has(c) && !JoinerAt(from_ + first));
      const char* const stop = alone ? from_ + first : ClusterEnd(from_);
      const auto n = static_cast<std::size_t>(stop - from_);
      std::memcpy(o_, from_, n);
      o_ += n;
      from_ = stop;
    }
    r_ += length;
    return true;
  }

  // 32 bytes of the result that are all ASCII, where the original's characters for them are its
  // own bytes; only for an original in which no code point joins another.
  bool PairAsciiResult() {
#if defined(TEXTPLUG_CONVERSION_VECTORS)
    if constexpr (!kClusters) {
      if (set_ == ConversionSet::Avx512 && resultEnd_ - r_ >= 32 && originalEnd_ - from_ >= 64) {
        // The given bytes' place first caught up with the original's, a short way each time.
        if (given_ != nullptr && from_ > givenAt_) FollowGiven();
        const char* const from = from_;
        std::size_t lineEnds = 0;
        if (!PairAsciiResultAvx512(r_, from_, o_, lineEnds)) return false;
        // The given bytes for ASCII are its own, with a CR before each LF where the host put
        // one: they stay in step with the original where they were.
        if (given_ != nullptr && givenAt_ == from) {
          given_ += (from_ - from) + static_cast<std::ptrdiff_t>(lfToCrLf_ ? lineEnds : 0);
          givenAt_ = from_;
        }
        return true;
      }
    }
#endif
    return false;
  }

  // Where the result goes on with the very bytes that the module was given for the original
  // from here on, both hold the same characters: the original's characters for those bytes go
  // out as they stand, the line ends with the CR that the host put before each LF. Where the two
  // part, the result's own white space goes out as it stands, and the given white space is
  // passed over with the original's for it, for the two to agree again after it. Only for an
  // original in which every code point is a character of its own, whose module bytes are one
  // character for each of its own.
  bool PairGiven() {
#if defined(__SSE2__)
    if (given_ == nullptr || from_ < givenAt_ || !FollowGiven()) return false;
    const char* const r = r_;
    const char* const from = from_;
    while (true) {
      const std::size_t characters = TakeAgreeing();
      if (characters > 0) {
        const char* const start = from_;
        from_ = PastCodePoints(from_, characters);
        o_ = CopyOriginal(start, from_, o_);
      }
      if (resultEnd_ - r_ < 16) break;
      const bool white = TakeWhite();
      const bool passed = passesWhite_ && PassGivenWhite();
      if (!white && !passed) break;
    }
    givenAt_ = from_;
    return r_ != r || from_ != from;
#else
    return false;
#endif
  }

  // The original's bytes from `from` to `to` at `o`, with a CR before each LF where the module
  // was given one; returns where they end.
  char* CopyOriginal(const char* from, const char* to, char* o) const {
    if (!lfToCrLf_) {
      std::memcpy(o, from, static_cast<std::size_t>(to - from));
      return o + (to - from);
    }
    // Sixteen bytes at a time where sixteen more can be read after them.
    while (to - from >= 16 && originalEnd_ - from >= 32) {
      o = CopyLines16(from, o, true);
      from += 16;
    }
#if defined(__SSE2__)
    if (to > from && originalEnd_ - from >= 32) {
      return CopyLinesUpTo16(from, static_cast<unsigned>(to - from), o);
    }
#endif
    for (; from < to; ++from) {
      if (*from == '\n') *o++ = '\r';
      *o++ = *from;
    }
    return o;
  }

  // Passes over the given bytes' white space where the result has other white space, or none,
  // and over the original's for it; the original's white space is never taken, so only where
  // no rest of the original is kept. Returns whether there was any.
  bool PassGivenWhite() {
    const char* const from = from_;
    while (givenEnd_ - given_ >= 2 && originalEnd_ > from_) {
      const auto b = static_cast<unsigned char>(*given_);
      if (IsBlank(b)) {
        // A CR that the host put before an LF goes with it, for the original's LF.
        given_ += lfToCrLf_ && b == '\r' && given_[1] == '\n' ? 2 : 1;
        from_ += 1;
      } else if (IsModuleWideSpace(given_)) {
        given_ += 2;
        from_ += 3;
      } else {
        break;
      }
    }
    return from_ != from;
  }

#if defined(__SSE2__)
  // The result's blank bytes, which go out as they stand (tabs that became spaces, line ends
  // that the host set back), up to sixteen at a time. Returns whether there were any.
  bool TakeWhite() {
    const __m128i result = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r_));
    const __m128i space = _mm_cmpeq_epi8(result, _mm_set1_epi8(' '));
    const __m128i controls = _mm_cmpeq_epi8(
        _mm_min_epu8(_mm_sub_epi8(result, _mm_set1_epi8('\t')), _mm_set1_epi8('\r' - '\t')),
        _mm_sub_epi8(result, _mm_set1_epi8('\t')));
    const auto blank = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(space, controls)));
    const unsigned taken = blank == 0xFFFF ? 16 : static_cast<unsigned>(__builtin_ctz(~blank));
    if (taken == 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o_), result);
    o_ += taken;
    r_ += taken;
    return true;
  }

  // Moves the result and the given bytes on over the whole characters where the two agree,
  // sixteen bytes at a time; returns how many characters of the original they stand for.
  std::size_t TakeAgreeing() {
    std::size_t characters = 0;
#if defined(TEXTPLUG_CONVERSION_VECTORS)
    if (set_ != ConversionSet::Plain) {
      bool parted = false;
      characters = set_ == ConversionSet::Avx512
                       ? TakeAgreeingAvx512(r_, resultEnd_, given_, givenEnd_, lfToCrLf_, parted)
                       : TakeAgreeingAvx2(r_, resultEnd_, given_, givenEnd_, lfToCrLf_, parted);
      if (parted) return characters;
    }
#endif
    // Whether the last sixteen bytes ended in the lead byte of a character, or in a CR that the
    // host put before an LF, which go with the next byte.
    unsigned splitLead = 0;
    unsigned splitCr = 0;
    while (resultEnd_ - r_ >= 16 && givenEnd_ - given_ >= 17) {
      const __m128i given = _mm_loadu_si128(reinterpret_cast<const __m128i*>(given_));
      const __m128i result = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r_));
      const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(given, result)));
      // The module's second bytes follow from its lead bytes, the way the module finds them,
      // from a character's first byte: the first here, or the second.
      const unsigned leads = Cp932Leads(given);
      const unsigned second =
          splitLead != 0 ? (SecondBytes(leads >> 1) << 1 | 1) & 0xFFFF : SecondBytes(leads);
      // A CR that the host put before an LF stands for no character of the original.
      unsigned inserted = 0;
      if (lfToCrLf_) {
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(given_ + 1));
        inserted =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(given, _mm_set1_epi8('\r'))) &
                                  _mm_movemask_epi8(_mm_cmpeq_epi8(after, _mm_set1_epi8('\n'))));
      }
      const unsigned starts = ~second & ~inserted & 0xFFFF;
      if (same == 0xFFFF) {
        characters += BitCount(starts);
        splitLead = (leads & ~second) >> 15 & 1;
        splitCr = inserted >> 15;
        r_ += 16;
        given_ += 16;
        continue;
      }
      // Up to where they part, whole characters only, and a CR with its LF.
      auto taken = static_cast<unsigned>(__builtin_ctz(~same));
      if (taken > 0 && ((second >> taken & 1) != 0 || (inserted >> (taken - 1) & 1) != 0)) {
        --taken;
      }
      characters += BitCount(starts & ((1U << taken) - 1));
      r_ += taken;
      given_ += taken;
      if (taken > 0) splitLead = splitCr = 0;
      break;
    }
    if (splitLead != 0) --characters;
    if ((splitLead | splitCr) != 0) {
      --r_;
      --given_;
    }
    return characters;
  }

  // Where the `count` code points of the original from `p` end: 64 bytes at a time where they
  // can be read, by the count of the code points that start in them.
  const char* PastCodePoints(const char* p, std::size_t count) const {
#if defined(TEXTPLUG_CONVERSION_VECTORS)
    if (set_ != ConversionSet::Plain) {
      const char* const past =
          set_ == ConversionSet::Avx512 ? PastCodePointsAvx512(p, originalEnd_, count)
          : set_ == ConversionSet::Avx2 ? PastCodePointsAvx2(p, originalEnd_, count)
                                        : PastCodePointsAvx2NoPdep(p, originalEnd_, count);
      if (past != nullptr) return past;
    }
#endif
    while (originalEnd_ - p >= 64) {
      const std::uint64_t starts = CodePointStarts(p);
      const std::size_t inBlock = BitCount64(starts);
      if (count < inBlock) return p + SelectBit(starts, static_cast<unsigned>(count));
      count -= inBlock;
      p += 64;
    }
    while (p < originalEnd_ && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
    for (; count > 0 && p < originalEnd_; --count) {
      p += SequenceLength(static_cast<unsigned char>(*p));
    }
    return p;
  }

  // The bits set in 64, as BitCount.
  static std::size_t BitCount64(std::uint64_t bits) {
    bits = bits - (bits >> 1 & 0x5555555555555555);
    bits = (bits & 0x3333333333333333) + (bits >> 2 & 0x3333333333333333);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<std::size_t>((bits * 0x0101010101010101) >> 56);
  }
#endif

  // Moves the place in the module's given bytes on to the original's place, a character of each
  // at a time; false, and no more such pairing, where the two do not agree.
  bool FollowGiven() {
    while (givenAt_ < from_) {
      const auto b = static_cast<unsigned char>(*givenAt_);
      std::size_t bytes = 1;
      if (b == '\n' && lfToCrLf_) {
        bytes = 2;
      } else if (b >= 0x80) {
        bytes = givenEnd_ > given_ && IsCp932Lead(static_cast<unsigned char>(*given_)) ? 2 : 1;
      }
      if (givenEnd_ - given_ < static_cast<std::ptrdiff_t>(bytes)) {
        given_ = nullptr;
        return false;
      }
      given_ += bytes;
      givenAt_ += SequenceLength(b);
    }
    if (givenAt_ != from_) given_ = nullptr;
    return given_ != nullptr;
  }

#if defined(__SSE2__)
  // The lead bytes of code page 932 among sixteen bytes, 0x81-0x9F and 0xE0-0xFC.
  static unsigned Cp932Leads(__m128i v) {
    const auto within = [v](unsigned char low, unsigned char span) {
      const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
      return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(static_cast<char>(span))), shifted);
    };
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(within(0x81, 0x1E), within(0xE0, 0x1C))));
  }

  // The second bytes of two-byte characters among sixteen bytes that start with a character,
  // whose lead-range bytes are `leads`: a byte is one where an odd run of them stands before it.
  static unsigned SecondBytes(unsigned leads) {
    constexpr unsigned kEven = 0x55555555;
    const unsigned followsLead = leads << 1;
    const unsigned oddStarts = leads & ~kEven & ~followsLead;
    const unsigned evenRuns = oddStarts + leads;
    return (kEven ^ (evenRuns << 1)) & followsLead & 0xFFFF;
  }

  // The bits set in sixteen, without the instruction that not every processor has.
  static unsigned BitCount(unsigned bits) {
    bits = bits - (bits >> 1 & 0x5555);
    bits = (bits & 0x3333) + (bits >> 2 & 0x3333);
    bits = (bits + (bits >> 4)) & 0x0F0F;
    return (bits + (bits >> 8)) & 0x1F;
  }

  // The first bytes of the code points among the 64 bytes at `p`: every byte but continuations.
  static std::uint64_t CodePointStarts(const char* p) {
    std::uint64_t firsts = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const auto bits = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(0xBF)))));
      firsts |= static_cast<std::uint64_t>(bits) << (16 * k);
    }
    return firsts;
  }
#endif

  bool JoinerAt(const char* p) const {
    if constexpr (kClusters) {
      return host::JoinerAt(joiners_, p, originalEnd_);
    } else {
      return false;
    }
  }

  // The end of the cluster that starts at `p`, by the break iterator on the stretch from there;
  // the stretch's clusters are kept, so that a long stretch is broken once.
  const char* ClusterEnd(const char* p) {
    if (p >= stretch_ && p < stretchEnd_) {
      while (next_ < ends_.size() && stretch_ + ends_[next_] <= p) ++next_;
      if (next_ < ends_.size()) return stretch_ + ends_[next_];
    }
    stretch_ = p;
    stretchEnd_ = joiners_.StretchEnd(p, originalEnd_);
    SharedClusterBreaks().Find({p, static_cast<std::size_t>(stretchEnd_ - p)}, ends_);
    next_ = 0;
    // A stretch starts with a code point other than a line end, so it holds a cluster.
    return ends_.empty() ? p + SequenceLength(static_cast<unsigned char>(*p)) : stretch_ + ends_[0];
  }

  const ConversionSet set_;
  const char* r_;  // the next byte of the result
  const char* const resultEnd_;
  const char* from_;  // the next character of the original to look at
  const char* const originalEnd_;
  char* o_;                        // where the next byte goes
  const char* plain_ = nullptr;    // a code point of the original known not to join
  const char* stretch_ = nullptr;  // the last stretch broken into clusters
  const char* stretchEnd_ = nullptr;
  std::vector<std::size_t> ends_;  // its clusters' ends, from its start
  std::size_t next_ = 0;           // the first of them that may lie past the original's place
  const Joiners& joiners_ = Joiners::Get();
  const char* given_ = nullptr;  // the module's given bytes, where they pair with `givenAt_`
  const char* givenEnd_ = nullptr;
  const char* givenAt_ = nullptr;  // the original's character that `given_` gives
  bool lfToCrLf_ = false;
  bool passesWhite_ = false;  // no rest of the original is kept
};

template <bool kClusters>
bool Decode(ConversionSet set, std::string_view result, std::string_view original, Bytes& out,
            std::size_t* used, const GivenText* given) {
  ResultDecoder<kClusters> decoder(result, original, out.data() + out.size(), given,
                                   used != nullptr, set);
  if (!decoder.Run()) return false;
  out.Resize(static_cast<std::size_t>(decoder.out() - out.data()));
  if (used != nullptr) {
    *used = static_cast<std::size_t>(decoder.from() - original.data());
    return true;
  }
  decoder.SkipWhite();
  return decoder.from() == decoder.originalEnd();
}

}  // namespace

bool DecodeFromModule(std::string_view result, std::string_view original, Bytes& out,
                      std::size_t* used, bool joins, const GivenText* given) {
  return DecodeFromModuleWith(ChosenConversionSet().load(std::memory_order_relaxed), result,
                              original, out, used, joins, given);
}

bool ReserveDecoded(Bytes& out, std::string_view result, std::string_view original) {
  // A blank byte stays one byte, a wide space becomes three, and the other characters are the
  // original's own bytes; the 64 bytes after them leave room for the stores of whole vectors.
  return out.Reserve(out.size() + 2 * result.size() + original.size() + 1 + 64);
}

bool DecodeFromModuleWith(ConversionSet set, std::string_view result, std::string_view original,
                          Bytes& out, std::size_t* used, bool joins, const GivenText* given) {
  if (!ReserveDecoded(out, result, original)) return false;
  return joins ? Decode<true>(set, result, original, out, used, given)
               : Decode<false>(set, result, original, out, used, given);
}

namespace reference {
namespace {

// The characters of valid UTF-8 `text` in order: the clusters that the break iterator finds in
// the whole text, but a CR LF, which it takes for one, as the two line-end bytes they are.
std::vector<std::string_view> Clusters(std::string_view text) {
  std::vector<std::size_t> ends;
  ClusterBreaks breaks;
  breaks.FindByIterator(text, ends);
  std::vector<std::string_view> clusters;
  std::size_t start = 0;
  for (const std::size_t stop : ends) {
    const std::string_view cluster = text.substr(start, stop - start);
    if (cluster == "\r\n") {
      clusters.push_back(cluster.substr(0, 1));
      clusters.push_back(cluster.substr(1));
    } else {
      clusters.push_back(cluster);
    }
    start = stop;
  }
  return clusters;
}

bool IsWhiteCluster(std::string_view cluster) {
  std::size_t length = 0;
  const char32_t c = CodePointAt(cluster.data(), cluster.data() + cluster.size(), length);
  return length == cluster.size() && IsWhiteCodePoint(c);
}

}  // namespace

// The same conversions a cluster at a time, as the fast ones must give them.
bool EncodeForModule(std::string_view utf8, bool lfToCrLf, Bytes& out) {
  // Every character takes at most as many bytes for the module as in UTF-8, but for LF, which
  // may take two.
  if (!out.Reserve(out.size() + utf8.size() + (lfToCrLf ? utf8.size() : 0) + 1)) return false;
  StandIns& standIns = SharedStandIns();
  char* o = out.data() + out.size();
  for (const std::string_view cluster : Clusters(utf8)) {
    std::size_t length = 0;
    const char32_t first = CodePointAt(cluster.data(), cluster.data() + cluster.size(), length);
    if (first == '\n' && lfToCrLf) *o++ = '\r';
    const std::uint32_t packed =
        length == cluster.size() ? standIns.Packed(first) : standIns.PackedCluster(first);
    *o++ = static_cast<char>(packed & 0xFF);
    if (packed >> 16 == 2) *o++ = static_cast<char>(packed >> 8 & 0xFF);
  }
  out.Resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

bool DecodeFromModule(std::string_view result, std::string_view original, Bytes& out,
                      std::size_t* used) {
  // A blank byte stays one byte, a wide space becomes three, and the other characters are the
  // original's own bytes.
  if (!out.Reserve(out.size() + 2 * result.size() + original.size() + 1)) return false;
  char* o = out.data() + out.size();
  const std::vector<std::string_view> clusters = Clusters(original);
  std::size_t next = 0;  // the next cluster of the original to look at
  const auto nextNonWhite = [&]() -> std::string_view {
    while (next < clusters.size()) {
      const std::string_view cluster = clusters[next++];
      if (!IsWhiteCluster(cluster)) return cluster;
    }
    return {};
  };
  for (std::size_t i = 0; i < result.size();) {
    const auto b = static_cast<unsigned char>(result[i]);
    const std::size_t length = IsCp932Lead(b) && i + 1 < result.size() ? 2 : 1;
    if (length == 1 && IsBlank(b)) {
      *o++ = static_cast<char>(b);
    } else if (length == 2 && IsModuleWideSpace(result.data() + i)) {
      std::memcpy(o, kIdeographicSpaceUtf8, sizeof kIdeographicSpaceUtf8);
      o += 3;
    } else {
      const std::string_view c = nextNonWhite();
      if (c.empty()) return false;
      std::memcpy(o, c.data(), c.size());
      o += c.size();
    }
    i += length;
  }
  out.Resize(static_cast<std::size_t>(o - out.data()));
  if (used != nullptr) {
    *used = next == 0 ? 0
                      : static_cast<std::size_t>(clusters[next - 1].data() +
                                                 clusters[next - 1].size() - original.data());
    return true;
  }
  return nextNonWhite().empty();
}

}  // namespace reference

Bytes Cp932ToUtf8(std::string_view cp932) {
  Converter toUtf8("UTF-8", "CP932");
  std::string text;
  if (!toUtf8.ok() || toUtf8.Convert(cp932, &text) != kNoFault) text = cp932;
  Bytes out;
  (void)out.Append(text);
  return out;
}

}  // namespace textplug::host

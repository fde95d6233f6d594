// The masked path's block primitives with SSE2, AVX2 and AVX-512 BW, the walks built with each,
// and the way back by expansion with AVX2's shuffles and with AVX-512 VBMI2: each runs only inside
// its entry, which the compiler builds for that instruction set as a whole, and which
// host/utf8_mask.cpp calls only on a processor that has it.
#include "host/utf8_mask_blocks.h"

#include <array>
#include <concepts>
#include <cstdint>

#include "host/bytes.h"
#include "host/line_end_shuffles.h"

#if defined(TEXTPLUG_MASK_VECTORS)
#include <immintrin.h>

namespace textplug::host::mask {
namespace {

// ---- SSE2, sixteen bytes at a time

#define TEXTPLUG_MASK_SSE2 gnu::target("sse2")

// The load takes any address, aligned or not; StoreGivenFrom relies on that, as it starts at an
// arbitrary k within the block.
[[TEXTPLUG_MASK_SSE2]] inline __m128i Load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

[[TEXTPLUG_MASK_SSE2]] inline __m128i Load16(const std::array<std::uint8_t, 16>& bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
}

[[TEXTPLUG_MASK_SSE2]] inline void Store16(char* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Bit i is the top bit of byte i. The result is widened to 64 bits because callers shift it by up
// to 48, which would overflow a 32-bit value.
[[TEXTPLUG_MASK_SSE2]] inline std::uint64_t Bits16(__m128i v) {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(v));
}

// ASCII as it is, any other byte masked.
[[TEXTPLUG_MASK_SSE2]] inline __m128i Given16(__m128i v) {
  // The comparison is signed, so bytes 0x80 to 0xFF count as negative and give 0xFF here, while
  // ASCII gives 0x00.
  const __m128i high = _mm_cmplt_epi8(v, _mm_setzero_si128());
  // SSE2 has no byte blend, so the choice is put together from and-not, and, or.
  return _mm_or_si128(_mm_andnot_si128(high, v), _mm_and_si128(high, _mm_set1_epi8(kMasked)));
}

struct Sse2Blocks {
  [[TEXTPLUG_MASK_SSE2]] static BlockBits Classify(const char* p) {
    BlockBits bits{};
    for (unsigned i = 0; i < kBlockSize; i += 16) {
      const __m128i v = Load16(p + i);
      // The top bit of a byte already says that it is not ASCII, so v needs no comparison. The
      // piece at i = 16 fills bits 16 to 31.
      bits.high |= Bits16(v) << i;
      bits.spaces |= Bits16(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))) << i;
      bits.lineFeeds |= Bits16(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))) << i;
      bits.e3 |= Bits16(_mm_cmpeq_epi8(v, _mm_set1_epi8('\xE3'))) << i;
      bits.x80 |= Bits16(_mm_cmpeq_epi8(v, _mm_set1_epi8('\x80'))) << i;
    }
    return bits;
  }

  [[TEXTPLUG_MASK_SSE2]] static void StoreGiven(char* to, const char* from) {
    for (unsigned i = 0; i < kBlockSize; i += 16) Store16(to + i, Given16(Load16(from + i)));
  }

  // Works in whole pieces from k on, so it can read and write up to 15 bytes beyond the block's
  // share. With k = 50 one piece covers bytes 50 to 65: two are read past the block, and 16 are
  // written where 14 count. Both buffers need that room.
  [[TEXTPLUG_MASK_SSE2]] static void StoreGivenFrom(char* to, const char* block, unsigned k) {
    for (unsigned i = k; i < kBlockSize; i += 16) Store16(to + (i - k), Given16(Load16(block + i)));
  }

  [[TEXTPLUG_MASK_SSE2]] static std::uint64_t Same(const char* a, const char* b) {
    std::uint64_t same = 0;
    for (unsigned i = 0; i < kBlockSize; i += 16) {
      same |= Bits16(_mm_cmpeq_epi8(Load16(a + i), Load16(b + i))) << i;
    }
    return same;
  }

  [[TEXTPLUG_MASK_SSE2]] static std::uint64_t Find(const char* from, char b) {
    std::uint64_t found = 0;
    for (unsigned i = 0; i < kBlockSize; i += 16) {
      found |= Bits16(_mm_cmpeq_epi8(Load16(from + i), _mm_set1_epi8(b))) << i;
    }
    return found;
  }

  [[TEXTPLUG_MASK_SSE2]] static void Copy64(char* to, const char* from) {
    for (unsigned i = 0; i < kBlockSize; i += 16) Store16(to + i, Load16(from + i));
  }
};

// ---- AVX2, thirty-two bytes at a time

#define TEXTPLUG_MASK_AVX2 gnu::target("avx2,bmi,popcnt")

[[TEXTPLUG_MASK_AVX2]] inline __m256i Load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[TEXTPLUG_MASK_AVX2]] inline void Store32(char* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

[[TEXTPLUG_MASK_AVX2]] inline std::uint64_t Bits32(__m256i v) {
  // The intrinsic returns an int, negative when byte 31 has its top bit set. Without the step
  // through 32 unsigned bits, widening would copy the sign into bits 32 to 63 and corrupt the
  // other half's mask.
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

[[TEXTPLUG_MASK_AVX2]] inline __m256i Given32(__m256i v) {
  // The blend looks only at the top bit of each selector byte, so v serves as its own selector:
  // ASCII bytes stay and the rest become kMasked.
  return _mm256_blendv_epi8(v, _mm256_set1_epi8(kMasked), v);
}

// Bit i of `bits` as byte i, all ones where it is set.
[[TEXTPLUG_MASK_AVX2]] inline __m256i Bytes32(std::uint64_t bits) {
  const __m256i spread =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits & 0xFFFFFFFF)),
                          _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                           2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i each = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, each), each);
}

// The plain form of 32 bytes, but for the bytes of `marked`: those of an ideographic space
// (0xE3 0x80 0x80) as the wide space and a space, its third ones at `thirds`, and a space masked.
// Their high nibbles tell the bytes apart but for the ideographic space's two 0x80s.
[[TEXTPLUG_MASK_AVX2]] inline __m256i Marked32(__m256i v, std::uint64_t marked,
                                               std::uint64_t thirds) {
  const __m256i byHigh =
      _mm256_setr_epi8(0, 0, kMasked, 0, 0, 0, 0, 0, kMaskedIdeographicSpace[1], 0, 0, 0, 0, 0,
                       kMaskedIdeographicSpace[0], 0, 0, 0, kMasked, 0, 0, 0, 0, 0,
                       kMaskedIdeographicSpace[1], 0, 0, 0, 0, 0, kMaskedIdeographicSpace[0], 0);
  const __m256i highs = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
  const __m256i values =
      _mm256_blendv_epi8(_mm256_shuffle_epi8(byHigh, highs),
                         _mm256_set1_epi8(kMaskedIdeographicSpace[2]), Bytes32(thirds));
  return _mm256_blendv_epi8(Given32(v), values, Bytes32(marked));
}

[[TEXTPLUG_MASK_AVX2]] inline __m256i Table32(const std::array<std::uint8_t, 16>& bytes) {
  return _mm256_broadcastsi128_si256(Load16(bytes));
}

// The kinds of lead byte of 32 bytes, `v`, the bytes one after them `after` and two after them
// `third`: the bits of those that may start a mark, and of those that may start a prepended mark
// of two, three and four bytes.
[[TEXTPLUG_MASK_AVX2]] inline std::array<std::uint64_t, 4> Leads32(
    __m256i v, __m256i after, __m256i third, const JoiningCandidates::Shuffles& shuffles) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  const __m256i low = _mm256_and_si256(v, nibble);
  const __m256i kinds = _mm256_and_si256(_mm256_shuffle_epi8(Table32(shuffles.kindsByHigh), high),
                                         _mm256_shuffle_epi8(Table32(shuffles.kindsByLow), low));
  const __m256i threeByte = _mm256_cmpeq_epi8(high, _mm256_set1_epi8(0x0E));
  const __m256i leadRows =
      _mm256_and_si256(threeByte, _mm256_shuffle_epi8(Table32(shuffles.rowsOfThreeByteLead), low));
  // The second byte's row bits by its low six bits: its bits 4 and 5, moved to the top of the
  // byte, choose among the four tables.
  const __m256i secondLow = _mm256_and_si256(after, nibble);
  const __m256i bit4 = _mm256_slli_epi16(after, 3);
  const __m256i bit5 = _mm256_slli_epi16(after, 2);
  const auto& rows = shuffles.rowsOfSecond;
  const __m256i secondRows =
      _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_shuffle_epi8(Table32(rows[0]), secondLow),
                                            _mm256_shuffle_epi8(Table32(rows[1]), secondLow), bit4),
                         _mm256_blendv_epi8(_mm256_shuffle_epi8(Table32(rows[2]), secondLow),
                                            _mm256_shuffle_epi8(Table32(rows[3]), secondLow), bit4),
                         bit5);
  // The bit of each row for the third byte's half, by its bit 5.
  const __m256i halves = _mm256_blendv_epi8(_mm256_set1_epi8(0x55), _mm256_set1_epi8(-0x56),
                                            _mm256_slli_epi16(third, 2));
  const __m256i marks = _mm256_or_si256(
      _mm256_and_si256(_mm256_and_si256(leadRows, secondRows), halves),
      _mm256_and_si256(kinds, _mm256_set1_epi8(JoiningCandidates::kMarkOfTwoOrFour)));
  // Each length's bit moved to the top of its byte.
  return {~Bits32(_mm256_cmpeq_epi8(marks, _mm256_setzero_si256())) & 0xFFFFFFFF,
          Bits32(_mm256_slli_epi16(kinds, 5)), Bits32(_mm256_slli_epi16(kinds, 4)),
          Bits32(_mm256_slli_epi16(kinds, 3))};
}

struct Avx2Blocks {
  [[TEXTPLUG_MASK_AVX2]] static LeadBits Leads(const char* p, const JoiningCandidates& candidates) {
    const auto low = Leads32(Load32(p), Load32(p + 1), Load32(p + 2), candidates.shuffles());
    const auto high =
        Leads32(Load32(p + 32), Load32(p + 33), Load32(p + 34), candidates.shuffles());
    return {low[0] | high[0] << 32, low[1] | high[1] << 32, low[2] | high[2] << 32,
            low[3] | high[3] << 32};
  }

  [[TEXTPLUG_MASK_AVX2]] static BlockBits Classify(const char* p) {
    BlockBits bits{};
    for (unsigned i = 0; i < kBlockSize; i += 32) {
      const __m256i v = Load32(p + i);
      bits.high |= Bits32(v) << i;
      bits.spaces |= Bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '))) << i;
      bits.lineFeeds |= Bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))) << i;
      bits.e3 |= Bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\xE3'))) << i;
      bits.x80 |= Bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\x80'))) << i;
    }
    return bits;
  }

  [[TEXTPLUG_MASK_AVX2]] static void StoreGiven(char* to, const char* from) {
    Store32(to, Given32(Load32(from)));
    Store32(to + 32, Given32(Load32(from + 32)));
  }

  // As with SSE2, but the overrun can reach 31 bytes. With k = 40 the single piece covers bytes 40
  // to 71, eight of them past the block.
  [[TEXTPLUG_MASK_AVX2]] static void StoreGivenFrom(char* to, const char* block, unsigned k) {
    for (unsigned i = k; i < kBlockSize; i += 32) Store32(to + (i - k), Given32(Load32(block + i)));
  }

  [[TEXTPLUG_MASK_AVX2]] static void StoreMarked(char* to, const char* from, std::uint64_t wide,
                                                 std::uint64_t joined, std::uint64_t lineFeeds) {
    const std::uint64_t marked = wide | wide << 1 | wide << 2 | joined;
    char plain[kBlockSize];
    for (unsigned i = 0; i < kBlockSize; i += 32) {
      Store32(plain + i, Marked32(Load32(from + i), marked >> i, wide << 2 >> i));
    }
    line_end_shuffles::InsertCrsByShuffles(plain, lineFeeds, to);
  }

  [[TEXTPLUG_MASK_AVX2]] static std::uint64_t Same(const char* a, const char* b) {
    const __m256i low = _mm256_cmpeq_epi8(Load32(a), Load32(b));
    const __m256i high = _mm256_cmpeq_epi8(Load32(a + 32), Load32(b + 32));
    return Bits32(low) | Bits32(high) << 32;
  }

  [[TEXTPLUG_MASK_AVX2]] static std::uint64_t Find(const char* from, char b) {
    const __m256i bytes = _mm256_set1_epi8(b);
    return Bits32(_mm256_cmpeq_epi8(Load32(from), bytes)) |
           Bits32(_mm256_cmpeq_epi8(Load32(from + 32), bytes)) << 32;
  }

  // The first half is stored before the second is loaded. If `to` lay 16 bytes after `from`, that
  // store would overwrite bytes still to be read, whereas the AVX-512 version loads everything
  // first.
  [[TEXTPLUG_MASK_AVX2]] static void Copy64(char* to, const char* from) {
    Store32(to, Load32(from));
    Store32(to + 32, Load32(from + 32));
  }
};

// ---- AVX-512 BW, the whole block at once

#define TEXTPLUG_MASK_AVX512 gnu::target("avx512f,avx512bw,bmi,popcnt")

[[TEXTPLUG_MASK_AVX512]] inline __m512i Given64(__m512i v) {
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), v, _mm512_set1_epi8(kMasked));
}

// GCC's unmasked broadcast reads a vector it leaves undefined.
[[TEXTPLUG_MASK_AVX512]] inline __m512i Table64(const std::array<std::uint8_t, 16>& bytes) {
  return _mm512_maskz_broadcast_i32x4(0xFFFF, Load16(bytes));
}

struct Avx512Blocks {
  [[TEXTPLUG_MASK_AVX512]] static BlockBits Classify(const char* p) {
    const __m512i v = _mm512_loadu_si512(p);
    // The masks are matched by position, so their order must follow the fields of BlockBits.
    return {_mm512_movepi8_mask(v), _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')),
            _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')),
            _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\xE3')),
            _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\x80'))};
  }

  [[TEXTPLUG_MASK_AVX512]] static LeadBits Leads(const char* p,
                                                 const JoiningCandidates& candidates) {
    const JoiningCandidates::Shuffles& shuffles = candidates.shuffles();
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i after = _mm512_loadu_si512(p + 1);
    const __m512i high = _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble);
    const __m512i low = _mm512_and_si512(v, nibble);
    const __m512i kinds = _mm512_and_si512(_mm512_shuffle_epi8(Table64(shuffles.kindsByHigh), high),
                                           _mm512_shuffle_epi8(Table64(shuffles.kindsByLow), low));
    const __m512i leadRows =
        _mm512_maskz_shuffle_epi8(_mm512_cmpeq_epi8_mask(high, _mm512_set1_epi8(0x0E)),
                                  Table64(shuffles.rowsOfThreeByteLead), low);
    // The second byte's row bits by its low six bits: its bits 4 and 5 choose among the four
    // tables.
    const __m512i secondLow = _mm512_and_si512(after, nibble);
    const std::uint64_t bit4 = _mm512_test_epi8_mask(after, _mm512_set1_epi8(0x10));
    const std::uint64_t bit5 = _mm512_test_epi8_mask(after, _mm512_set1_epi8(0x20));
    const auto& rows = shuffles.rowsOfSecond;
    const __m512i secondRows = _mm512_mask_blend_epi8(
        bit5,
        _mm512_mask_blend_epi8(bit4, _mm512_shuffle_epi8(Table64(rows[0]), secondLow),
                               _mm512_shuffle_epi8(Table64(rows[1]), secondLow)),
        _mm512_mask_blend_epi8(bit4, _mm512_shuffle_epi8(Table64(rows[2]), secondLow),
                               _mm512_shuffle_epi8(Table64(rows[3]), secondLow)));
    // The bit of each row for the third byte's half, by its bit 5.
    const __m512i halves = _mm512_mask_blend_epi8(
        _mm512_test_epi8_mask(_mm512_loadu_si512(p + 2), _mm512_set1_epi8(0x20)),
        _mm512_set1_epi8(0x55), _mm512_set1_epi8(-0x56));
    const std::uint64_t marks =
        _mm512_test_epi8_mask(_mm512_and_si512(leadRows, secondRows), halves) |
        _mm512_test_epi8_mask(kinds, _mm512_set1_epi8(JoiningCandidates::kMarkOfTwoOrFour));
    return {marks, _mm512_test_epi8_mask(kinds, _mm512_set1_epi8(1 << 2)),
            _mm512_test_epi8_mask(kinds, _mm512_set1_epi8(1 << 3)),
            _mm512_test_epi8_mask(kinds, _mm512_set1_epi8(1 << 4))};
  }

  [[TEXTPLUG_MASK_AVX512]] static void StoreGiven(char* to, const char* from) {
    _mm512_storeu_si512(to, Given64(_mm512_loadu_si512(from)));
  }

  // The plain form with the wide spaces and the joined spaces in it.
  [[TEXTPLUG_MASK_AVX512]] static __m512i Marked(const char* from, std::uint64_t wide,
                                                 std::uint64_t joined) {
    __m512i v = Given64(_mm512_loadu_si512(from));
    v = _mm512_mask_mov_epi8(v, wide, _mm512_set1_epi8(kMaskedIdeographicSpace[0]));
    v = _mm512_mask_mov_epi8(v, wide << 1, _mm512_set1_epi8(kMaskedIdeographicSpace[1]));
    v = _mm512_mask_mov_epi8(v, wide << 2, _mm512_set1_epi8(kMaskedIdeographicSpace[2]));
    return _mm512_mask_mov_epi8(v, joined, _mm512_set1_epi8(kMasked));
  }

  [[TEXTPLUG_MASK_AVX512]] static void StoreMarked(char* to, const char* from, std::uint64_t wide,
                                                   std::uint64_t joined, std::uint64_t lineFeeds) {
    char plain[kBlockSize];
    _mm512_storeu_si512(plain, Marked(from, wide, joined));
    line_end_shuffles::InsertCrsByShuffles(plain, lineFeeds, to);
  }

  // Reads and writes only the bytes from the k-th on.
  [[TEXTPLUG_MASK_AVX512]] static void StoreGivenFrom(char* to, const char* block, unsigned k) {
    // Keeps the low 64 - k bits: k = 60 leaves 0xF, four bytes. k must stay below 64, since a
    // shift by the full width is undefined.
    const __mmask64 rest = ~std::uint64_t{0} >> k;
    // Bytes outside the mask are neither loaded nor stored and cannot fault, so no spare room is
    // needed here.
    _mm512_mask_storeu_epi8(to, rest, Given64(_mm512_maskz_loadu_epi8(rest, block + k)));
  }

  [[TEXTPLUG_MASK_AVX512]] static std::uint64_t Same(const char* a, const char* b) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(a), _mm512_loadu_si512(b));
  }

  [[TEXTPLUG_MASK_AVX512]] static std::uint64_t Find(const char* from, char b) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(from), _mm512_set1_epi8(b));
  }

  [[TEXTPLUG_MASK_AVX512]] static void Copy64(char* to, const char* from) {
    _mm512_storeu_si512(to, _mm512_loadu_si512(from));
  }
};

// Checks the three sets against the concept here, so a missing or mismatched primitive shows up
// before any walk is instantiated.
static_assert(MaskBlocks<Sse2Blocks> && MaskBlocks<Avx2Blocks> && MaskBlocks<Avx512Blocks>);

template <MaskBlocks Blocks>
char* Mask(std::string_view text, bool lfToCrLf, char* out, bool& joins) {
  Masker<Blocks> masker(text, lfToCrLf, out);
  char* end = masker.Run();
  joins = masker.joins();
  return end;
}

template <MaskBlocks Blocks>
char* Unmask(std::string_view result, std::string_view original, bool joins, char* out) {
  Unmasker<Blocks> unmasker(result, original, joins, out);
  return unmasker.Run() ? unmasker.out() : nullptr;
}

// ---- The way back by expansion
//
// Where no space of the original is part of a larger character, each masked byte of the result
// stands for the original's next masked byte: so the original's masked bytes are gathered first,
// a block at a time, then expanded into the result's masked places. How a block's bytes are
// gathered and expanded is a pack's: with AVX-512 VBMI2 one compress and one expand, with AVX2 a
// shuffle for each sixteen bytes, made from a table of the 256 ways to choose among eight.

// What a pack gives: its block primitives, and for the block at `from`
//   Gather(from, masked, to): the bytes of `masked` stored in order at `to`; returns `to` past
//     them, and may write up to 64 bytes past that.
//   Fill(from, fill, wide, masked, to): the 64 bytes at `from` stored at `to`, each of `fill`
//     the next byte from `masked` on, which holds at least as many bytes as `fill` (and may be
//     read up to 16 bytes past them), and each wide space that starts at `wide` the ideographic
//     space.
template <class Pack>
concept ExpansionPack = MaskBlocks<typename Pack::Blocks> &&
    requires(const char* from, std::uint64_t bits, char* to) {
  { Pack::Gather(from, bits, to) } -> std::same_as<char*>;
  Pack::Fill(from, bits, bits, from, to);
};

// Gathers the masked bytes of `text`, a valid UTF-8 text in which no space is part of a larger
// character, at `to`: every byte that is not ASCII but those of the ideographic spaces, which go
// as the wide space. Returns the end of what it wrote; writes up to 64 bytes past it.
template <ExpansionPack Pack>
char* GatherMasked(std::string_view text, char* to) {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::uint64_t spill = 0;  // the bytes of an ideographic space begun in the block before
  for (; static_cast<std::size_t>(end - p) >= kUnmaskerReach; p += kBlockSize) {
    const BlockBits bits = Pack::Blocks::Classify(p);
    const std::uint64_t starts = IdeographicSpaces(bits, p);
    const std::uint64_t spaces = starts | starts << 1 | starts << 2 | spill;
    // A start at 62 spills one byte into the next block, at 63 two.
    const std::uint64_t at62 = starts >> 62 & 1;
    const std::uint64_t at63 = starts >> 63;
    spill = at62 | at63 | at63 << 1;
    // Blocks of ASCII alone, as most of source code, cost no gather.
    const std::uint64_t masked = bits.high & ~spaces;
    if (masked != 0) to = Pack::Gather(p, masked, to);
  }
  for (unsigned skip = static_cast<unsigned>(Count(spill)); p < end; ++p) {
    if (skip > 0) {
      --skip;
    } else if (IsIdeographicSpaceAt(p, end)) {
      skip = 2;
    } else if (IsHigh(*p)) {
      *to++ = *p;
    }
  }
  return to;
}

// The result with each masked byte the original's next one from `masked` on, and each wide space
// the ideographic space, at `out`; null for a result that does not fit: a byte that the module
// never writes, or masked bytes other than as many as the original has.
template <ExpansionPack Pack>
char* FillMasked(std::string_view result, const char* masked, const char* maskedEnd, char* out) {
  using Blocks = typename Pack::Blocks;
  const char* r = result.data();
  const char* const end = r + result.size();
  while (static_cast<std::size_t>(end - r) >= kUnmaskerReach) {
    const BlockBits bits = Blocks::Classify(r);
    const std::uint64_t wide = WideSpaces<Blocks>(bits, r);
    // A wide space that goes on past the block is left to the next.
    const unsigned size = OutsideIdeographicSpace(kBlockSize, wide);
    const std::uint64_t taken = Below(size);
    const std::uint64_t fill = Blocks::Find(r, kMasked) & taken;
    const std::uint64_t wideBytes = (wide | wide << 1 | wide << 2) & taken;
    if ((bits.high & taken & ~fill & ~wideBytes) != 0) return nullptr;
    const unsigned count = Count(fill);
    if (static_cast<std::size_t>(maskedEnd - masked) < count) return nullptr;
    if ((fill | wide) == 0) {
      Blocks::Copy64(out, r);
    } else {
      Pack::Fill(r, fill, wide & taken, masked, out);
    }
    masked += count;
    r += size;
    out += size;
  }
  while (r < end) {
    if (*r == kMasked) {
      if (masked == maskedEnd) return nullptr;
      *out++ = *masked++;
      ++r;
    } else if (!IsHigh(*r)) {
      *out++ = *r++;
    } else if (end - r >= 3 && std::memcmp(r, kMaskedIdeographicSpace, 3) == 0) {
      std::memcpy(out, kIdeographicSpace, 3);
      out += 3;
      r += 3;
    } else {
      return nullptr;
    }
  }
  return masked == maskedEnd ? out : nullptr;
}

// The original's masked bytes gathered, each thread into a buffer of its own that it keeps, and
// expanded into the result's masked places; `walk` when memory is short. The buffer holds a
// block past the most that may be gathered, which Fill may read.
template <ExpansionPack Pack>
char* UnmaskByExpansion(std::string_view result, std::string_view original, char* out,
                        char* (*walk)(std::string_view, std::string_view, bool, char*)) {
  thread_local Bytes gathered;
  if (!gathered.Reserve(original.size() + kBlockSize + 1)) {
    return walk(result, original, false, out);
  }
  const char* end = GatherMasked<Pack>(original, gathered.data());
  return FillMasked<Pack>(result, gathered.data(), end, out);
}

// ---- AVX2 (and AVX-512 BW): a shuffle for each sixteen bytes, from a table for each eight

inline constexpr std::uint64_t kEachByte = 0x0101010101010101;

// For each choice of eight bytes (bit i for byte i), the shuffle that takes the bytes chosen, in
// order, to the start.
constexpr std::array<std::uint64_t, 256> kGatherOrders = [] {
  std::array<std::uint64_t, 256> orders{};
  for (unsigned chosen = 0; chosen < 256; ++chosen) {
    unsigned at = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((chosen >> i & 1) != 0) orders[chosen] |= std::uint64_t{i} << (8 * at++);
    }
  }
  return orders;
}();

// For each choice, the shuffle that takes bytes in order to the places chosen (and the first to
// the rest, which are not kept).
constexpr std::array<std::uint64_t, 256> kFillOrders = [] {
  std::array<std::uint64_t, 256> orders{};
  for (unsigned chosen = 0; chosen < 256; ++chosen) {
    unsigned from = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((chosen >> i & 1) != 0) orders[chosen] |= std::uint64_t{from++} << (8 * i);
    }
  }
  return orders;
}();

[[TEXTPLUG_MASK_AVX2]] inline void Store8(char* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// The shuffle of sixteen bytes from the orders for each eight: the second eight's taken `second`
// bytes further on.
[[TEXTPLUG_MASK_AVX2]] inline __m128i Order16(std::uint64_t first, std::uint64_t second,
                                              unsigned further) {
  const std::uint64_t moved = second + further * kEachByte;
  return _mm_set_epi64x(static_cast<long long>(moved), static_cast<long long>(first));
}

// Bit i of `bits` as byte i, all ones where it is set.
[[TEXTPLUG_MASK_AVX2]] inline __m128i Bytes16(std::uint64_t bits) {
  const __m128i each = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  const __m128i spread =
      _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits & 0xFFFF)),
                       _mm_set_epi8(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0));
  return _mm_cmpeq_epi8(_mm_and_si128(spread, each), each);
}

// The blocks are classified with `B`, AVX2's or AVX-512's.
template <MaskBlocks B>
struct ShufflePack {
  using Blocks = B;

  [[TEXTPLUG_MASK_AVX2]] static char* Gather(const char* from, std::uint64_t masked, char* to) {
    for (unsigned i = 0; i < kBlockSize; i += 16) {
      const std::uint64_t low = masked >> i & 0xFF;
      const std::uint64_t high = masked >> (i + 8) & 0xFF;
      const __m128i gathered =
          _mm_shuffle_epi8(Load16(from + i), Order16(kGatherOrders[low], kGatherOrders[high], 8));
      Store8(to, gathered);
      to += Count(low);
      Store8(to, _mm_unpackhi_epi64(gathered, gathered));
      to += Count(high);
    }
    return to;
  }

  [[TEXTPLUG_MASK_AVX2]] static void Fill(const char* from, std::uint64_t fill, std::uint64_t wide,
                                          const char* masked, char* to) {
    const std::uint64_t wideBytes = wide | wide << 1 | wide << 2;
    for (unsigned i = 0; i < kBlockSize; i += 16) {
      const std::uint64_t low = fill >> i & 0xFF;
      const std::uint64_t high = fill >> (i + 8) & 0xFF;
      const __m128i own = Load16(from + i);
      __m128i filled = _mm_shuffle_epi8(Load16(masked),
                                        Order16(kFillOrders[low], kFillOrders[high], Count(low)));
      filled = _mm_blendv_epi8(own, filled, _mm_cmpeq_epi8(own, _mm_set1_epi8(kMasked)));
      // A wide space's first byte, 0x81, is the ideographic space's 0xE3, the two after it 0x80.
      const __m128i ideographic = _mm_blendv_epi8(_mm_set1_epi8('\x80'), _mm_set1_epi8('\xE3'),
                                                  _mm_cmpeq_epi8(own, _mm_set1_epi8('\x81')));
      Store16(to + i, _mm_blendv_epi8(filled, ideographic, Bytes16(wideBytes >> i)));
      masked += Count(low) + Count(high);
    }
  }
};

// ---- AVX-512 VBMI2: one compress and one expand for each block

#define TEXTPLUG_MASK_VBMI2 gnu::target("avx512f,avx512bw,avx512vbmi2,bmi,popcnt")

struct Vbmi2Pack {
  using Blocks = Avx512Blocks;

  // Compressed in a register and stored whole, which the buffer's block of room past the most it
  // may gather allows: compressing into memory is microcode on some processors (AMD's Zen 4),
  // many times slower.
  [[TEXTPLUG_MASK_VBMI2]] static char* Gather(const char* from, std::uint64_t masked, char* to) {
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(masked, _mm512_loadu_si512(from)));
    return to + Count(masked);
  }

  [[TEXTPLUG_MASK_VBMI2]] static void Fill(const char* from, std::uint64_t fill, std::uint64_t wide,
                                           const char* masked, char* to) {
    __m512i filled = _mm512_mask_expandloadu_epi8(_mm512_loadu_si512(from), fill, masked);
    filled = _mm512_mask_blend_epi8(wide, filled, _mm512_set1_epi8('\xE3'));
    filled = _mm512_mask_blend_epi8(wide << 1 | wide << 2, filled, _mm512_set1_epi8('\x80'));
    _mm512_storeu_si512(to, filled);
  }
};

static_assert(ExpansionPack<ShufflePack<Avx2Blocks>> && ExpansionPack<ShufflePack<Avx512Blocks>> &&
              ExpansionPack<Vbmi2Pack>);

}  // namespace

[[TEXTPLUG_MASK_SSE2, gnu::flatten]] char* MaskSse2(std::string_view text, bool lfToCrLf, char* out,
                                                    bool& joins) {
  return Mask<Sse2Blocks>(text, lfToCrLf, out, joins);
}

[[TEXTPLUG_MASK_AVX2, gnu::flatten]] char* MaskAvx2(std::string_view text, bool lfToCrLf, char* out,
                                                    bool& joins) {
  return Mask<Avx2Blocks>(text, lfToCrLf, out, joins);
}

[[TEXTPLUG_MASK_AVX512, gnu::flatten]] char* MaskAvx512(std::string_view text, bool lfToCrLf,
                                                        char* out, bool& joins) {
  return Mask<Avx512Blocks>(text, lfToCrLf, out, joins);
}

[[TEXTPLUG_MASK_SSE2, gnu::flatten]] char* UnmaskSse2(std::string_view result,
                                                      std::string_view original, bool joins,
                                                      char* out) {
  return Unmask<Sse2Blocks>(result, original, joins, out);
}

[[TEXTPLUG_MASK_AVX2, gnu::flatten]] char* UnmaskAvx2(std::string_view result,
                                                      std::string_view original, bool joins,
                                                      char* out) {
  return Unmask<Avx2Blocks>(result, original, joins, out);
}

[[TEXTPLUG_MASK_AVX512, gnu::flatten]] char* UnmaskAvx512(std::string_view result,
                                                          std::string_view original, bool joins,
                                                          char* out) {
  return Unmask<Avx512Blocks>(result, original, joins, out);
}

[[TEXTPLUG_MASK_AVX2, gnu::flatten]] char* UnmaskByExpansionAvx2(std::string_view result,
                                                                 std::string_view original,
                                                                 char* out) {
  return UnmaskByExpansion<ShufflePack<Avx2Blocks>>(result, original, out, UnmaskAvx2);
}

[[TEXTPLUG_MASK_AVX512, gnu::flatten]] char* UnmaskByExpansionAvx512(std::string_view result,
                                                                     std::string_view original,
                                                                     char* out) {
  return UnmaskByExpansion<ShufflePack<Avx512Blocks>>(result, original, out, UnmaskAvx512);
}

[[TEXTPLUG_MASK_VBMI2, gnu::flatten]] char* UnmaskByExpansionVbmi2(std::string_view result,
                                                                   std::string_view original,
                                                                   char* out) {
  return UnmaskByExpansion<Vbmi2Pack>(result, original, out, UnmaskAvx512);
}

[[TEXTPLUG_MASK_SSE2, gnu::flatten]] char* DeleteBlanksSse2(std::string_view text, char* out) {
  return DeleteBlanksOf<Sse2Blocks>(text, out, GatherEach);
}

[[TEXTPLUG_MASK_AVX2, gnu::flatten]] char* DeleteBlanksAvx2(std::string_view text, char* out) {
  return DeleteBlanksOf<Avx2Blocks>(text, out, ShufflePack<Avx2Blocks>::Gather);
}

[[TEXTPLUG_MASK_AVX512, gnu::flatten]] char* DeleteBlanksAvx512(std::string_view text, char* out) {
  return DeleteBlanksOf<Avx512Blocks>(text, out, ShufflePack<Avx512Blocks>::Gather);
}

[[TEXTPLUG_MASK_VBMI2, gnu::flatten]] char* DeleteBlanksVbmi2(std::string_view text, char* out) {
  return DeleteBlanksOf<Avx512Blocks>(text, out, Vbmi2Pack::Gather);
}

}  // namespace textplug::host::mask
#endif

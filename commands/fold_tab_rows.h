// Folding's tab rows (see TabRows in commands/fold_line_end.h) with AVX2 and AVX-512: a row is 16
// bytes, and the row of a tab is worked out from the next tab's row with one shuffle and one
// addition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/columns.h"
#include "text/kernels.h"

namespace textplug::fold {

// The kernels that work out tab rows for a kernel set; a set without them has none, and folding
// finds its lines run of tabs by run of tabs.
template <class Kernels>
struct TabRowKernels {};

template <class Kernels>
using TabRowsOf = typename TabRowKernels<Kernels>::type;

template <class Kernels>
concept HasTabRows = requires {
  typename TabRowsOf<Kernels>::TabRow;
};

#if defined(TEXTPLUG_HAVE_AVX2) || defined(TEXTPLUG_HAVE_AVX512)

// The constants of TabRowBefore, for each gap from 0 to 127 bytes: where each lane of a row
// takes its value from in the next row, and what it adds to it; and the row of lines that run
// out of room first. A lane whose line has no room for the gap takes nothing (a shuffle gives 0
// for a source lane with its top bit set) and adds where its line is cut.
struct TabRowTable {
  unsigned char from[128][16];
  unsigned char add[128][16];
  unsigned char cut[16];
};

constexpr TabRowTable MakeTabRowTable() {
  TabRowTable table{};
  for (std::size_t m = 0; m < 16; ++m) {
    // Past the tab the line stands at stop m + 1, with `room` columns left; from stop 12 on, the
    // tab does not fit and the line ends before it.
    const bool fits = m + 1 <= kLineStops;
    const std::size_t room = fits ? FoldWidth - TabWidth * (m + 1) : 0;
    table.cut[m] = static_cast<unsigned char>(fits ? 1 + room : 0);
    for (std::size_t gap = 0; gap < 128; ++gap) {
      const bool reaches = fits && gap < room;
      table.from[gap][m] =
          static_cast<unsigned char>(reaches ? (m + 1 + gap / TabWidth) % 16 : 0x80);
      table.add[gap][m] = static_cast<unsigned char>(reaches ? gap + 1 : table.cut[m]);
    }
  }
  return table;
}

alignas(64) inline constexpr TabRowTable kTabRows = MakeTabRowTable();

#endif

#if defined(TEXTPLUG_HAVE_AVX2)

// Folding's tab rows with AVX2: the rows as with AVX-512, the events listed 8 bits at a time from
// a table.
template <bool kBitDeposit>
struct Avx2TabRows {
  using TabRow = __m128i;

  __attribute__((TEXTPLUG_AVX2)) static TabRow CutTabRow() {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTabRows.cut));
  }

  __attribute__((TEXTPLUG_AVX2)) static TabRow TabRowBefore(TabRow next, std::size_t gap) {
    const auto lanes = [gap](const unsigned char(&rows)[128][16]) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[gap]));
    };
    return _mm_add_epi8(_mm_shuffle_epi8(next, lanes(kTabRows.from)), lanes(kTabRows.add));
  }

  __attribute__((TEXTPLUG_AVX2)) static void StoreTabRow(unsigned char* to, TabRow row) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), row);
  }

  // Writes the positions of the bits set in `bits`, each plus `base`, as 16-bit numbers from
  // `to` on, and returns how many there are; up to 8 numbers after them are written too. Rows are
  // worked out for streams with few tabs, so on x86-64 a word of up to 8 bits has their positions
  // taken one by one, 8 times whatever it holds (on 32-bit x86 each is a pair of 32-bit steps,
  // and that costs more); a word with more has each 8 bits' positions from a table, stored where
  // those before them end.
  __attribute__((TEXTPLUG_AVX2)) static std::size_t ListBits(std::uint64_t bits, std::size_t base,
                                                             std::uint16_t* to) {
    const std::size_t n = bits::Popcount(bits);
    if (sizeof(std::size_t) == 8 && n <= 8) {
      std::uint64_t rest = bits;
      for (unsigned i = 0; i < 8; ++i) {
        to[i] = static_cast<std::uint16_t>(base + bits::Tzcnt(rest));
        rest &= rest - 1;
      }
      return n;
    }
    const __m128i eight = _mm_set1_epi16(8);
    __m128i at = _mm_set1_epi16(static_cast<short>(base));
    for (unsigned i = 0; i < 8; ++i) {
      const __m128i row = _mm_load_si128(
          reinterpret_cast<const __m128i*>(avx2::kBitPositions[bits >> (8 * i) & 0xFF].data()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + avx2::KeptBefore(bits, i)),
                       _mm_add_epi16(row, at));
      at = _mm_add_epi16(at, eight);
    }
    return n;
  }

  // The bytes between each of the `n` positions at `events` and the one after it, which must be
  // there, as gaps of at most 127; up to 16 numbers past them are read, and written.
  __attribute__((TEXTPLUG_AVX2)) static void ListGaps(const std::uint16_t* events, std::size_t n,
                                                      std::uint16_t* gaps) {
    for (std::size_t i = 0; i < n; i += 16) {
      const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(events + i));
      const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(events + i + 1));
      const __m256i gap = _mm256_sub_epi16(_mm256_sub_epi16(after, at), _mm256_set1_epi16(1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(gaps + i),
                          _mm256_min_epu16(gap, _mm256_set1_epi16(127)));
    }
  }
};

template <bool kBitDeposit>
struct TabRowKernels<Avx2Kernels<kBitDeposit>> {
  using type = Avx2TabRows<kBitDeposit>;
};
static_assert(HasTabRows<Avx2Kernels<true>> && HasTabRows<Avx2Kernels<false>>);

#endif

#if defined(TEXTPLUG_HAVE_AVX512)

struct Avx512TabRows {
  // A row of folding's line ends for one tab (see TabRows in commands/fold_line_end.h): lane m for
  // a line that reaches the tab in columns 6m to 6m + 5, how far past the tab that line runs.
  using TabRow = __m128i;

  // The row of a tab after which the line runs out of room before it meets another.
  __attribute__((TEXTPLUG_AVX512)) static TabRow CutTabRow() {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTabRows.cut));
  }

  // The row of a tab whose next tab, with the row `next`, comes `gap` bytes after the byte after
  // it, up to 127 (the longest room is 64 columns). A lane whose line has room for the gap goes
  // on with the lane of the next row for the stretch the gap takes it to; any other ends where
  // its room does.
  __attribute__((TEXTPLUG_AVX512)) static TabRow TabRowBefore(TabRow next, std::size_t gap) {
    const auto lanes = [gap](const unsigned char(&rows)[128][16]) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[gap]));
    };
    return _mm_add_epi8(_mm_shuffle_epi8(next, lanes(kTabRows.from)), lanes(kTabRows.add));
  }

  __attribute__((TEXTPLUG_AVX512)) static void StoreTabRow(unsigned char* to, TabRow row) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), row);
  }

  // Writes the positions of the bits set in `bits`, each plus `base`, as 16-bit numbers from
  // `to` on, and returns how many there are; up to 32 numbers after them are written too.
  __attribute__((TEXTPLUG_AVX512)) static std::size_t ListBits(std::uint64_t bits, std::size_t base,
                                                               std::uint16_t* to) {
    alignas(64) static constexpr std::array<std::uint16_t, 32> kPositions = [] {
      std::array<std::uint16_t, 32> positions{};
      for (std::size_t i = 0; i < positions.size(); ++i) {
        positions[i] = static_cast<std::uint16_t>(i);
      }
      return positions;
    }();
    const __m512i low = _mm512_add_epi16(_mm512_load_si512(kPositions.data()),
                                         _mm512_set1_epi16(static_cast<short>(base)));
    const __m512i high = _mm512_add_epi16(low, _mm512_set1_epi16(32));
    const auto lowBits = static_cast<__mmask32>(bits);
    const auto highBits = static_cast<__mmask32>(bits >> 32);
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi16(lowBits, low));
    const auto lowCount = static_cast<std::size_t>(__builtin_popcount(lowBits));
    _mm512_storeu_si512(to + lowCount, _mm512_maskz_compress_epi16(highBits, high));
    return lowCount + static_cast<std::size_t>(__builtin_popcount(highBits));
  }

  // The bytes between each of the `n` positions at `events` and the one after it, which must be
  // there, as gaps of at most 127; up to 32 numbers past them are read, and written.
  __attribute__((TEXTPLUG_AVX512)) static void ListGaps(const std::uint16_t* events, std::size_t n,
                                                        std::uint16_t* gaps) {
    for (std::size_t i = 0; i < n; i += 32) {
      const __m512i at = _mm512_loadu_si512(events + i);
      const __m512i after = _mm512_loadu_si512(events + i + 1);
      const __m512i gap = _mm512_sub_epi16(_mm512_sub_epi16(after, at), _mm512_set1_epi16(1));
      _mm512_storeu_si512(gaps + i, _mm512_min_epu16(gap, _mm512_set1_epi16(127)));
    }
  }
};

template <>
struct TabRowKernels<Avx512Kernels> {
  using type = Avx512TabRows;
};
static_assert(HasTabRows<Avx512Kernels>);

#endif

static_assert(!HasTabRows<PlainKernels>);

}  // namespace textplug::fold

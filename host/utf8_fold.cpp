#include "host/utf8_fold.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/code_points.h"
#include "host/plain_code_points.h"
#include "host/stand_ins.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textplug::host {

namespace {

constexpr std::size_t kFoldWidth = 70;
constexpr std::size_t kTabWidth = 6;
constexpr unsigned char kColumns = 0x3F;  // the bits of a byte's sum that hold its columns

std::size_t TabColumns(std::size_t column) { return kTabWidth - column % kTabWidth; }

// Where the one tab of the lanes `tabs` stands, kNoTab for none, kTabs for more.
unsigned char TabLane(unsigned tabs) {
  if (tabs == 0) return kNoTab;
  return (tabs & (tabs - 1)) != 0 ? kTabs : static_cast<unsigned char>(__builtin_ctz(tabs));
}

// MeasureForFold for the `n` bytes at `p`, a block or the text's last bytes, a byte at a time.
bool MeasureBytes(const char* p, std::size_t n, PlainCodePoints& codePoints, StandIns& standIns,
                  unsigned char* sums, unsigned char& tabLane, std::size_t& lfs) {
  std::size_t sum = 0;
  unsigned tabs = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b == '\r' || b == '\0') return false;
    bool start = b != '\n';
    if (b == '\n') {
      ++lfs;
    } else if (b == '\t') {
      tabs |= 1U << i;
    } else if (b < 0x80) {
      ++sum;
    } else {
      start = !code_points::IsContinuation(p[i]);
      if (start) {
        const std::size_t length = code_points::SequenceLength(b);
        const std::size_t width =
            length < 4 ? codePoints.Columns(code_points::CodePoint(p + i, length), standIns) : 0;
        if (width == 0) return false;
        sum += width;
      }
    }
    sums[i] = static_cast<unsigned char>(sum | (start ? kFoldStart : 0));
  }
  tabLane = TabLane(tabs);
  return true;
}

#if defined(__SSE2__)
// What the bytes of a block are, as SSE2 finds them. As signed bytes, ASCII is not negative, a
// first byte of two or more bytes is above -65, of three or more above -33 and of four above -17.
// Only vectors, so that a copy of one never reads a vector over narrower stores.
struct BlockBytes {
  __m128i ascii, lead, three, lf, tab;
};

// Classifies the block at `p` into `b`; `threes` becomes the lanes where a code point of three
// bytes starts, and the result whether the block is plain: no CR, no NUL, and no code point of
// two or four bytes.
bool ClassifyBlock(const char* p, BlockBytes& b, unsigned& threes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_cmplt_epi8(v, _mm_setzero_si128());
  b.ascii = _mm_andnot_si128(high, _mm_set1_epi8(-1));
  b.lead = _mm_and_si128(high, _mm_cmpgt_epi8(v, _mm_set1_epi8(-65)));
  b.three = _mm_andnot_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-17)),
                             _mm_and_si128(b.lead, _mm_cmpgt_epi8(v, _mm_set1_epi8(-33))));
  b.lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
  b.tab = _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'));
  const __m128i refused =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_setzero_si128()));
  threes = static_cast<unsigned>(_mm_movemask_epi8(b.three));
  return _mm_movemask_epi8(refused) == 0 &&
         static_cast<unsigned>(_mm_movemask_epi8(b.lead)) == threes;
}

// 0xFF in each lane of 16 whose bit is set in `bits`.
__m128i LaneMask(unsigned bits) {
  constexpr std::uint64_t kSpread = 0x0101010101010101;
  constexpr std::uint64_t kBits = 0x8040201008040201;
  const std::uint64_t high = (bits >> 8 & 0xFF) * kSpread;
  const std::uint64_t low = (bits & 0xFF) * kSpread;
  const __m128i spread = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  const __m128i bit = _mm_set1_epi64x(static_cast<long long>(kBits));
  return _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
}

// Writes the measures of the block `b`, whose code points of three bytes in the lanes `narrow`
// take one column and the others two.
void FinishBlock(const BlockBytes& b, unsigned narrow, unsigned char* sums, unsigned char& tabLane,
                 std::size_t& lfs) {
  const __m128i one = _mm_andnot_si128(_mm_or_si128(b.lf, b.tab), b.ascii);
  __m128i sum =
      _mm_or_si128(_mm_and_si128(one, _mm_set1_epi8(1)), _mm_and_si128(b.three, _mm_set1_epi8(2)));
  if (narrow != 0) sum = _mm_add_epi8(sum, LaneMask(narrow));  // less one for each
  // The columns up to each byte: each byte's own added to every byte after it, by shifts.
  sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 1));
  sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2));
  sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4));
  sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
  const __m128i starts = _mm_or_si128(_mm_andnot_si128(b.lf, b.ascii), b.lead);
  sum = _mm_or_si128(sum, _mm_and_si128(starts, _mm_set1_epi8(static_cast<char>(kFoldStart))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), sum);
  tabLane = TabLane(static_cast<unsigned>(_mm_movemask_epi8(b.tab)));
  const __m128i lfCounts = _mm_sad_epu8(_mm_and_si128(b.lf, _mm_set1_epi8(1)), _mm_setzero_si128());
  lfs += static_cast<std::size_t>(_mm_cvtsi128_si32(lfCounts) + _mm_extract_epi16(lfCounts, 4));
}

// MeasureForFold for the four blocks at `p`, where the text holds three bytes more: the code
// points of three bytes that start in all 64 bytes are looked up in one loop, a load each, whose
// end is the one branch that goes either way at random. The widths found go into bits, not
// bytes: a vector read over bytes just stored waits for the stores. Blocks with a code point of
// two bytes, or one whose columns are not known yet, go a byte at a time.
bool MeasureFourBlocks(const char* p, PlainCodePoints& codePoints, StandIns& standIns,
                       unsigned char* sums, unsigned char* tabLanes, std::size_t& lfs) {
  constexpr std::size_t kBlocks = 4;
  BlockBytes blocks[kBlocks];
  alignas(16) std::uint16_t cps[kBlocks * kFoldBlock];
  std::uint64_t threes = 0;
  bool plain = true;
  for (std::size_t k = 0; k < kBlocks; ++k) {
    unsigned lanes = 0;
    plain = ClassifyBlock(p + k * kFoldBlock, blocks[k], lanes) && plain;
    ThreeByteCodePoints(p + k * kFoldBlock, cps + k * kFoldBlock);
    threes |= std::uint64_t{lanes} << (k * kFoldBlock);
  }
  // Known gives 1 or 2 for a plain code point looked at before, less one 0 or 1: any other
  // value sets a higher bit of `unknown`. Of 1 and 2, the narrow one is odd.
  unsigned unknown = 0;
  std::uint64_t narrow = 0;  // the lanes of those one column wide
  for (std::uint64_t bits = threes; bits != 0; bits &= bits - 1) {
    const auto i = static_cast<unsigned>(__builtin_ctzll(bits));
    const unsigned columns = codePoints.Known(cps[i]);
    unknown |= columns - 1;
    narrow |= std::uint64_t{columns & 1} << i;
  }
  for (std::size_t k = 0; k < kBlocks; ++k) {
    const std::size_t at = k * kFoldBlock;
    if (plain && unknown <= 1) {
      FinishBlock(blocks[k], static_cast<unsigned>(narrow >> at) & 0xFFFF, sums + at, tabLanes[k],
                  lfs);
    } else if (!MeasureBytes(p + at, kFoldBlock, codePoints, standIns, sums + at, tabLanes[k],
                             lfs)) {
      return false;
    }
  }
  return true;
}
#endif

// The first of the `n` bytes measured into `sums` whose columns pass `limit`; one does.
std::size_t FirstPassing(const unsigned char* sums, std::size_t n, std::size_t limit) {
#if defined(__SSE2__)
  if (n == kFoldBlock) {
    const __m128i columns = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)),
                                          _mm_set1_epi8(kColumns));
    const __m128i passes = _mm_cmpgt_epi8(columns, _mm_set1_epi8(static_cast<char>(limit)));
    return static_cast<std::size_t>(
        __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(passes))));
  }
#endif
  std::size_t i = 0;
  while ((sums[i] & kColumns) <= limit) ++i;
  return i;
}

// FindFoldBreaks for the `n` bytes at offset `at`, measured into `sums`, run by run between
// tabs: a run goes on the line whole where it fits, else the line breaks before the first byte
// whose columns pass the line's last (a character starts there, since only a first byte adds
// columns), and the rest of the run goes on. Returns the columns of the line after the block,
// from those before it.
std::size_t BreakBlock(const char* text, std::size_t at, std::size_t n, const unsigned char* sums,
                       std::size_t columns, std::vector<std::size_t>& breaks) {
  unsigned tabs = 0;
#if defined(__SSE2__)
  if (n == kFoldBlock) {
    tabs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)), _mm_set1_epi8('\t'))));
  } else
#endif
  {
    for (std::size_t i = 0; i < n; ++i) tabs |= (text[at + i] == '\t' ? 1U : 0U) << i;
  }
  std::size_t i = 0;     // the run's first byte
  std::size_t base = 0;  // the columns of the block before it
  while (i < n) {
    const std::size_t stop = tabs != 0 ? static_cast<std::size_t>(__builtin_ctz(tabs)) : n;
    const std::size_t run = (stop > 0 ? sums[stop - 1] & kColumns : 0) - base;
    if (columns + run > kFoldWidth) {
      // Bytes before the run count no more than `base`, and so pass nothing.
      const std::size_t j = FirstPassing(sums, n, base + kFoldWidth - columns);
      breaks.push_back(at + j);
      columns = 0;
      base = j > 0 ? sums[j - 1] & kColumns : 0;
      i = j;
      continue;
    }
    columns += run;
    if (stop == n) break;
    std::size_t width = TabColumns(columns);
    if (columns + width > kFoldWidth) {
      breaks.push_back(at + stop);
      columns = 0;
      width = kTabWidth;  // a tab that starts a line takes a whole stop
    }
    columns += width;
    base = sums[stop] & kColumns;
    i = stop + 1;
    tabs &= tabs - 1;
  }
  return columns;
}

// Copies the bytes from `p` to `end` to `out` without their LFs; returns where the copy ends.
char* CopyWithoutLfs(const char* p, const char* end, char* out) {
  while (true) {
    const auto* lf =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* const upTo = lf != nullptr ? lf : end;
    std::memcpy(out, p, static_cast<std::size_t>(upTo - p));
    out += upTo - p;
    if (lf == nullptr) return out;
    p = lf + 1;
  }
}

}  // namespace

bool MeasureForFold(std::string_view utf8, std::size_t from, std::size_t to,
                    const FoldMeasures& measures, std::size_t& lfs) {
  StandIns& standIns = SharedStandIns();
  PlainCodePoints& codePoints = PlainCodePoints::Get();
  std::size_t counted = 0;  // counted here, where no other core's count shares its cache line
  for (std::size_t k = from; k < to; ++k) {
    const std::size_t at = k * kFoldBlock;
    const std::size_t n = std::min(kFoldBlock, utf8.size() - at);
    unsigned char* const sums = measures.sums + at;
#if defined(__SSE2__)
    if (to - k >= 4 && utf8.size() - at >= 4 * kFoldBlock + 3) {
      if (!MeasureFourBlocks(utf8.data() + at, codePoints, standIns, sums, measures.tabs + k,
                             counted)) {
        return false;
      }
      k += 3;
      continue;
    }
#endif
    if (!MeasureBytes(utf8.data() + at, n, codePoints, standIns, sums, measures.tabs[k], counted)) {
      return false;
    }
  }
  lfs += counted;
  return true;
}

void FindFoldBreaks(std::string_view utf8, std::size_t from, std::size_t to,
                    const FoldMeasures& measures, std::size_t& columns,
                    std::vector<std::size_t>& breaks) {
  // Most blocks fit on the line whole: their columns are their last byte's, and a tab's its
  // stop's, the columns before it being its own byte's. The column and the measures are kept
  // here, where the breaks that go out cannot be taken to change them.
  const unsigned char* const allSums = measures.sums;
  const unsigned char* const tabs = measures.tabs;
  const std::size_t size = utf8.size();
  std::size_t column = columns;
  for (std::size_t k = from; k < to; ++k) {
    const std::size_t at = k * kFoldBlock;
    const unsigned char* const sums = allSums + at;
    if (size - at >= kFoldBlock) {
      const unsigned tab = tabs[k];
      std::size_t total = sums[kFoldBlock - 1] & kColumns;
      if (tab < kFoldBlock) total += TabColumns(column + (sums[tab] & kColumns));
      if (tab != kTabs && column + total <= kFoldWidth) {
        column += total;
        continue;
      }
    }
    column = BreakBlock(utf8.data(), at, std::min(kFoldBlock, size - at), sums, column, breaks);
  }
  columns = column;
}

char* CopyFolded(std::string_view utf8, std::size_t from, std::size_t to, const std::size_t* breaks,
                 const std::size_t* breaksEnd, char* out) {
  const char* p = utf8.data() + from;
  for (const std::size_t* b = breaks;; ++b) {
    const char* const stop = b < breaksEnd ? utf8.data() + *b : utf8.data() + to;
    out = CopyWithoutLfs(p, stop, out);
    if (b == breaksEnd) return out;
    *out++ = '\n';
    p = stop;
  }
}

bool FoldInUtf8(std::string_view utf8, std::size_t& columns, Bytes& out, bool& taken) {
  const std::size_t blocks = (utf8.size() + kFoldBlock - 1) / kFoldBlock;
  std::vector<unsigned char> sums(blocks * kFoldBlock);
  std::vector<unsigned char> tabs(blocks);
  const FoldMeasures measures = {sums.data(), tabs.data()};
  std::size_t lfs = 0;
  taken = MeasureForFold(utf8, 0, blocks, measures, lfs);
  if (!taken) return false;
  std::size_t reached = columns;
  std::vector<std::size_t> breaks;
  FindFoldBreaks(utf8, 0, blocks, measures, reached, breaks);
  const std::size_t before = out.size();
  if (!out.Reserve(before + utf8.size() - lfs + breaks.size() + 1)) return false;
  const char* const end = CopyFolded(utf8, 0, utf8.size(), breaks.data(),
                                     breaks.data() + breaks.size(), out.data() + before);
  out.Resize(static_cast<std::size_t>(end - out.data()));
  columns = reached;
  return true;
}

std::size_t AsciiLineColumns(std::string_view line) {
  std::size_t column = 0;
  for (const char b : line) column += b == '\t' ? TabColumns(column) : 1;
  return column;
}

}  // namespace textplug::host

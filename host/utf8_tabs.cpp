#include "host/utf8_tabs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/clusters.h"
#include "host/code_points.h"
#include "host/plain_code_points.h"
#include "host/stand_ins.h"
#include "host/words.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textplug::host {

namespace {

// The module's tab stops lie every six columns.
constexpr std::size_t kTabWidth = 6;

// The columns a character takes, as the module counts its stand-in: one for each byte. `first`
// is its first code point, and `alone` says that it is the character's only one.
std::size_t StandInColumns(StandIns& standIns, char32_t first, bool alone) {
  return (alone ? standIns.Packed(first) : standIns.PackedCluster(first)) >> 16;
}

// The columns of `span`, valid UTF-8 that holds no tab or line end and starts a character,
// character by character as the break iterator finds them.
std::size_t ClusterColumns(std::string_view span, StandIns& standIns,
                           std::vector<std::size_t>& ends) {
  SharedClusterBreaks().Find(span, ends);
  std::size_t columns = 0;
  std::size_t from = 0;
  for (const std::size_t end : ends) {
    std::size_t length = 0;
    const char32_t first =
        code_points::CodePointAt(span.data() + from, span.data() + span.size(), length);
    columns += StandInColumns(standIns, first, from + length == end);
    from = end;
  }
  return columns;
}

// The same, where every code point is a character of its own unless one of them can join its
// neighbours (which is rare): ASCII eight bytes at a time, the code points of three bytes by
// PlainCodePoints, the rest a code point at a time. Around a code point that may join, the
// stretch from the code point before it to Joiners::StretchEnd goes by characters, as the way to
// the stand-ins takes it. The first `counted` columns are those of the span's first `start`
// bytes, where a character starts, each code point of them counted as a character of its own.
std::size_t Columns(std::string_view span, std::size_t start, std::size_t counted,
                    const Joiners& joiners, StandIns& standIns, PlainCodePoints& codePoints,
                    std::vector<std::size_t>& ends) {
  const char* const begin = span.data();
  const char* p = begin + start;
  const char* const end = begin + span.size();
  std::size_t columns = counted;
  while (p < end) {
    const auto lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) {
      if (end - p >= 8 && (words::Load8(p) & words::kHighBits) == 0) {
        columns += 8;
        p += 8;
      } else {
        ++columns;
        ++p;
      }
      continue;
    }
    // Valid UTF-8 that ends where a character does holds the whole of each.
    if (const std::size_t width =
            (lead & 0xF0) == 0xE0 ? codePoints.Columns(code_points::CodePoint(p, 3), standIns) : 0;
        width != 0) {
      columns += width;
      p += 3;
      continue;
    }
    std::size_t length = 0;
    const char32_t c = code_points::CodePointAt(p, end, length);
    if (!joiners.Has(c)) {
      columns += StandInColumns(standIns, c, true);
      p += length;
      continue;
    }
    // The code point before, counted on its own so far, may be the first of the character.
    const std::string_view stretch = joiners.StretchAround(begin, p, end);
    if (stretch.data() < p) {
      columns -=
          StandInColumns(standIns, code_points::CodePointAt(stretch.data(), end, length), true);
    }
    columns += ClusterColumns(stretch, standIns, ends);
    p = stretch.data() + stretch.size();
  }
  return columns;
}

// Where the character that goes on at byte `at` of `text` ends: `at` itself where a character
// starts there.
std::size_t PastContinuation(std::string_view text, std::size_t at) {
  while (at < text.size() && code_points::IsContinuation(text[at])) ++at;
  return at;
}

#if defined(__SSE2__)
// Adds to `columns` those of the lanes of `v` that `laneBytes` has (all bits set in each, lane 0
// the byte at `p`, and two bytes more readable after the sixteen) where they hold ASCII and
// characters of three bytes, wide or half-width katakana, that are characters of their own, and
// returns true; false, with `columns` as it was, when they hold another. As signed bytes, ASCII is
// not negative, a first byte of two or more bytes is above -65, of three or more above -33 and of
// four above -17.
bool AddLaneColumns(__m128i v, __m128i laneBytes, const char* p, PlainCodePoints& codePoints,
                    std::size_t& columns) {
  const auto lanes = static_cast<unsigned>(_mm_movemask_epi8(laneBytes));
  const __m128i high = _mm_cmplt_epi8(v, _mm_setzero_si128());
  const __m128i lead = _mm_and_si128(high, _mm_cmpgt_epi8(v, _mm_set1_epi8(-65)));
  const __m128i three =
      _mm_andnot_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-17)),
                       _mm_and_si128(high, _mm_cmpgt_epi8(v, _mm_set1_epi8(-33))));
  if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(three, lead))) & lanes) != 0) {
    return false;
  }
  const unsigned threes = static_cast<unsigned>(_mm_movemask_epi8(three)) & lanes;
  // Without a branch on which kind each is: most are mixed at random. The code points are put
  // together in vectors, and each first byte of three costs a load. A code point not looked at
  // yet goes to Columns, which looks at it.
  alignas(16) std::uint16_t codePointsAt[16];
  ThreeByteCodePoints(p, codePointsAt);
  unsigned other = 0;      // 1 or 2 less one for a plain code point; a higher bit for another
  std::size_t narrow = 0;  // columns fewer than two for each first byte of three
  for (unsigned bits = threes; bits != 0; bits &= bits - 1) {
    const unsigned width = codePoints.Known(codePointsAt[__builtin_ctz(bits)]);
    other |= width - 1;
    narrow += 2 - width;
  }
  if (other > 1) return false;
  // One for each ASCII byte and two for each first byte of three, summed as bytes.
  const __m128i ascii = _mm_cmpgt_epi8(v, _mm_set1_epi8(-1));
  const __m128i weights = _mm_and_si128(
      laneBytes,
      _mm_sub_epi8(_mm_setzero_si128(), _mm_add_epi8(ascii, _mm_add_epi8(three, three))));
  const __m128i sums = _mm_sad_epu8(weights, _mm_setzero_si128());
  const auto all = static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                   static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  columns += all - narrow;
  return true;
}

// The columns of `span` as Columns counts them, sixteen bytes at a time where they hold only
// ASCII and the characters AddLaneColumns takes. The last bytes are counted in the sixteen that
// end the span, where the text holds them (`text` being where it starts); the rest go to
// Columns. A span ends at a tab, after which the text holds at least its line's LF: the two
// bytes that AddLaneColumns reads past sixteen.
std::size_t SpanColumns(std::string_view span, const char* text, const Joiners& joiners,
                        StandIns& standIns, PlainCodePoints& codePoints,
                        std::vector<std::size_t>& ends) {
  const char* const p = span.data();
  std::size_t columns = 0;
  std::size_t i = 0;
  for (; i + 16 <= span.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // A block that needs a closer look goes on a code point at a time, from the first that
    // starts in it.
    if (!AddLaneColumns(v, _mm_set1_epi8(-1), p + i, codePoints, columns)) {
      return Columns(span, PastContinuation(span, i), columns, joiners, standIns, codePoints, ends);
    }
  }
  const std::size_t left = span.size() - i;
  if (left == 0) return columns;
  if (static_cast<std::size_t>(p - text) + span.size() >= 16) {
    // The lanes past the bytes counted; a character that began before them goes on there with
    // bytes that count nothing.
    const char* const last = p + span.size() - 16;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
    const __m128i lanes =
        _mm_cmpgt_epi8(_mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                       _mm_set1_epi8(static_cast<char>(15 - left)));
    if (AddLaneColumns(v, lanes, last, codePoints, columns)) return columns;
  }
  return Columns(span, PastContinuation(span, i), columns, joiners, standIns, codePoints, ends);
}
#else
std::size_t SpanColumns(std::string_view span, const char* /*text*/, const Joiners& joiners,
                        StandIns& standIns, PlainCodePoints& codePoints,
                        std::vector<std::size_t>& ends) {
  return Columns(span, 0, 0, joiners, standIns, codePoints, ends);
}
#endif

}  // namespace

bool ExpandTabsInUtf8(std::string_view utf8, Bytes& out) {
  // A tab becomes at most six spaces. The room made for them at first is enough for most texts;
  // where it runs short, the tabs still to come are counted.
  if (!out.Reserve(out.size() + utf8.size() + utf8.size() / 8 + 1)) return false;
  const Joiners& joiners = Joiners::Get();
  StandIns& standIns = SharedStandIns();
  PlainCodePoints& codePoints = PlainCodePoints::Get();
  std::vector<std::size_t> ends;  // the clusters of a span, where one is looked for
  char* o = out.data() + out.size();
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  std::size_t column = 0;  // where p stands in its line
  while (true) {
    const auto* tab =
        static_cast<const char*>(std::memchr(p, '\t', static_cast<std::size_t>(end - p)));
    const char* const upTo = tab != nullptr ? tab : end;
    std::memcpy(o, p, static_cast<std::size_t>(upTo - p));
    o += upTo - p;
    if (tab == nullptr) break;
    if (const auto left = static_cast<std::size_t>(end - tab);
        out.capacity() - static_cast<std::size_t>(o - out.data()) < left + kTabWidth) {
      out.Resize(static_cast<std::size_t>(o - out.data()));
      const auto tabs = static_cast<std::size_t>(std::count(tab, end, '\t'));
      if (!out.Reserve(out.size() + left + tabs * (kTabWidth - 1) + 1)) return false;
      o = out.data() + out.size();
    }
    // The tab's line may start after p.
    const char* from = p;
    if (const auto* lf =
            static_cast<const char*>(memrchr(p, '\n', static_cast<std::size_t>(tab - p)));
        lf != nullptr) {
      from = lf + 1;
      column = 0;
    }
    column += SpanColumns({from, static_cast<std::size_t>(tab - from)}, utf8.data(), joiners,
                          standIns, codePoints, ends);
    const std::size_t spaces = kTabWidth - column % kTabWidth;
    std::memset(o, ' ', spaces);
    o += spaces;
    column += spaces;
    p = tab + 1;
  }
  out.Resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

}  // namespace textplug::host

#include "host/utf8_mask.h"

#include <unicode/uchar.h>
#include <unicode/ucpmap.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "host/clusters.h"
#include "host/code_points.h"
#include "host/utf8_mask_blocks.h"
#include "plugin/textplug.h"

namespace textplug::host {
namespace mask {
namespace {

// The code point of the valid UTF-8 character at `p`.
char32_t CodePointAt(const char* p) {
  return code_points::CodePoint(p, code_points::SequenceLength(static_cast<unsigned char>(*p)));
}

// How a code point joins its neighbours into one character, by ICU's grapheme cluster breaks:
// a mark joins what comes before it, a prepended mark what follows it. A mark that code page 932
// has as a character of its own stands alone (host/clusters.h).
enum class Joining : std::uint8_t { Unknown, None, Before, After };

Joining JoiningOf(char32_t c) {
  const int kind = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
  if (kind == U_GCB_PREPEND) return Joining::After;
  const bool mark = kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
  return mark && Joiners::Get().Has(c) ? Joining::Before : Joining::None;
}

// The same for the character at `p`; looked up once for each code point of the Basic
// Multilingual Plane, where spaces meet their neighbours in most texts.
Joining JoiningAt(const char* p) {
  thread_local std::array<Joining, 0x10000> known{};  // each thread fills in its own
  const char32_t c = CodePointAt(p);
  if (c >= known.size()) return JoiningOf(c);
  if (known[c] == Joining::Unknown) known[c] = JoiningOf(c);
  return known[c];
}

// The block primitives a byte at a time, by a table of the kinds of byte.
struct PortableBlocks {
  enum Kind : std::uint8_t { kHigh = 1, kSpace = 2, kLineFeed = 4, kE3 = 8, kX80 = 16 };

  static constexpr std::array<std::uint8_t, 256> kKinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (std::size_t b = 0x80; b < 256; ++b) kinds[b] = kHigh;
    kinds[' '] = kSpace;
    kinds['\n'] = kLineFeed;
    kinds[0xE3] |= kE3;
    kinds[0x80] |= kX80;
    return kinds;
  }();

  static char Given(char b) { return IsHigh(b) ? kMasked : b; }

  static BlockBits Classify(const char* p) {
    BlockBits bits{};
    for (unsigned i = 0; i < kBlockSize; ++i) {
      const std::uint8_t kind = kKinds[static_cast<unsigned char>(p[i])];
      bits.high |= Bit((kind & kHigh) != 0, i);
      bits.spaces |= Bit((kind & kSpace) != 0, i);
      bits.lineFeeds |= Bit((kind & kLineFeed) != 0, i);
      bits.e3 |= Bit((kind & kE3) != 0, i);
      bits.x80 |= Bit((kind & kX80) != 0, i);
    }
    return bits;
  }

  static void StoreGiven(char* to, const char* from) { StoreGivenFrom(to, from, 0); }

  static void StoreGivenFrom(char* to, const char* block, unsigned k) {
    for (unsigned i = k; i < kBlockSize; ++i) to[i - k] = Given(block[i]);
  }

  static std::uint64_t Same(const char* a, const char* b) {
    std::uint64_t same = 0;
    for (unsigned i = 0; i < kBlockSize; ++i) same |= Bit(a[i] == b[i], i);
    return same;
  }

  static std::uint64_t Find(const char* from, char b) {
    std::uint64_t found = 0;
    for (unsigned i = 0; i < kBlockSize; ++i) found |= Bit(from[i] == b, i);
    return found;
  }

  static void Copy64(char* to, const char* from) { std::memcpy(to, from, kBlockSize); }
};

static_assert(MaskBlocks<PortableBlocks>);

char* MaskWith(MaskSet set, std::string_view text, bool lfToCrLf, char* out, bool& joins) {
  switch (set) {
#if defined(TEXTPLUG_MASK_VECTORS)
    case MaskSet::Sse2:
      return MaskSse2(text, lfToCrLf, out, joins);
    case MaskSet::Avx2:
    case MaskSet::Avx2Expand:
      return MaskAvx2(text, lfToCrLf, out, joins);
    case MaskSet::Avx512:
    case MaskSet::Avx512Expand:
    case MaskSet::Avx512Vbmi2:
      return MaskAvx512(text, lfToCrLf, out, joins);
#endif
    default: {
      Masker<PortableBlocks> masker(text, lfToCrLf, out);
      char* end = masker.Run();
      joins = masker.joins();
      return end;
    }
  }
}

char* DeleteBlanksWith(MaskSet set, std::string_view text, char* out) {
  switch (set) {
#if defined(TEXTPLUG_MASK_VECTORS)
    case MaskSet::Sse2:
      return DeleteBlanksSse2(text, out);
    case MaskSet::Avx2:
    case MaskSet::Avx2Expand:
      return DeleteBlanksAvx2(text, out);
    case MaskSet::Avx512:
    case MaskSet::Avx512Expand:
      return DeleteBlanksAvx512(text, out);
    case MaskSet::Avx512Vbmi2:
      return DeleteBlanksVbmi2(text, out);
#endif
    default:
      return DeleteBlanksOf<PortableBlocks>(text, out, GatherEach);
  }
}

char* UnmaskWith(MaskSet set, std::string_view result, std::string_view original, bool joins,
                 char* out) {
  switch (set) {
#if defined(TEXTPLUG_MASK_VECTORS)
    case MaskSet::Sse2:
      return UnmaskSse2(result, original, joins, out);
    case MaskSet::Avx2:
      return UnmaskAvx2(result, original, joins, out);
    case MaskSet::Avx2Expand:
      return joins ? UnmaskAvx2(result, original, joins, out)
                   : UnmaskByExpansionAvx2(result, original, out);
    case MaskSet::Avx512:
      return UnmaskAvx512(result, original, joins, out);
    case MaskSet::Avx512Expand:
      return joins ? UnmaskAvx512(result, original, joins, out)
                   : UnmaskByExpansionAvx512(result, original, out);
    case MaskSet::Avx512Vbmi2:
      return joins ? UnmaskAvx512(result, original, joins, out)
                   : UnmaskByExpansionVbmi2(result, original, out);
#endif
    default: {
      Unmasker<PortableBlocks> unmasker(result, original, joins, out);
      return unmasker.Run() ? unmasker.out() : nullptr;
    }
  }
}

// The block walk's own sets, avx2 and avx512, run where their expansion's do, and take back
// a text with no space that a mark joins more slowly; the tests and the benchmark run them.
MaskSet FastestMaskSet() {
  for (const MaskSet set :
       {MaskSet::Avx512Vbmi2, MaskSet::Avx512Expand, MaskSet::Avx2Expand, MaskSet::Sse2}) {
    if (CanRun(set)) return set;
  }
  return MaskSet::Portable;
}

}  // namespace

const JoiningCandidates& JoiningCandidates::Get() {
  static const JoiningCandidates candidates;
  return candidates;
}

JoiningCandidates::JoiningCandidates() {
  UErrorCode status = U_ZERO_ERROR;
  const UCPMap* breaks = u_getIntPropertyMap(UCHAR_GRAPHEME_CLUSTER_BREAK, &status);
  if (U_FAILURE(status) || breaks == nullptr) {
    // Every character is looked up.
    seconds_.fill(~std::uint64_t{0});
    marks_.fill(~std::uint64_t{0});
    prependedLeads_.fill(0xFF);
    MakeShuffles();
    return;
  }
  std::uint32_t kind = 0;
  for (UChar32 start = 0x80; start <= 0x10FFFF;) {
    const UChar32 end =
        ucpmap_getRange(breaks, start, UCPMAP_RANGE_NORMAL, 0, nullptr, nullptr, &kind);
    if (end < start) break;
    if (kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK) {
      MarkMarks(static_cast<char32_t>(start), static_cast<char32_t>(end));
    } else if (kind == U_GCB_PREPEND) {
      MarkPrepended(static_cast<char32_t>(start), static_cast<char32_t>(end));
    }
    start = end + 1;
  }
  MakeShuffles();
}

// Marks the code points from `first` to `last`, and the first two bytes of each: two bytes tell
// a code point below U+0800 from every other, a run of 64 below U+10000, and a run of 4096 above.
void JoiningCandidates::MarkMarks(char32_t first, char32_t last) {
  for (char32_t c = first; c <= last && c < 0x10000; ++c) {
    marks_[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  for (char32_t c = first; c <= last;) {
    const unsigned shift = c < 0x800 ? 0 : c < 0x10000 ? 6 : 12;
    const unsigned lead = c < 0x800 ? 0xC0 | c >> 6 : c < 0x10000 ? 0xE0 | c >> 12 : 0xF0 | c >> 18;
    seconds_[lead] |= std::uint64_t{1} << (c >> shift & 63);
    c = ((c >> shift) + 1) << shift;
  }
}

void JoiningCandidates::MakeShuffles() {
  constexpr std::uint8_t kPrepended = 0x1C;  // lengths 2 to 4
  for (unsigned b = 0; b < 256; ++b) {
    auto kinds = static_cast<std::uint8_t>(prependedLeads_[b] & kPrepended);
    if (b >= 0xC0 && (b & 0xF0) != 0xE0 && seconds_[b] != 0) kinds |= kMarkOfTwoOrFour;
    shuffles_.kindsByHigh[b >> 4] |= kinds;
    shuffles_.kindsByLow[b & 15] |= kinds;
  }
  // Four rows of the three-byte leads that may start a mark: the three with the fewest second
  // bytes that may follow them each have one, the rest share the last. A row has a bit for the
  // third bytes 0x80 to 0x9F and one for 0xA0 to 0xBF.
  std::array<unsigned, 16> leads{};
  unsigned count = 0;
  for (unsigned low = 0; low < 16; ++low) {
    if (seconds_[0xE0 | low] != 0) leads[count++] = low;
  }
  std::stable_sort(leads.begin(), leads.begin() + count, [&](unsigned a, unsigned b) {
    return std::popcount(seconds_[0xE0 | a]) < std::popcount(seconds_[0xE0 | b]);
  });
  for (unsigned i = 0; i < count; ++i) {
    const unsigned low = leads[i];
    const unsigned row = std::min(i, 3U);
    shuffles_.rowsOfThreeByteLead[low] = static_cast<std::uint8_t>(3U << (2 * row));
    for (unsigned second = 0; second < 64; ++second) {
      const std::uint64_t thirds = marks_[low << 6 | second];
      const unsigned halves =
          ((thirds & 0xFFFFFFFF) != 0 ? 1U : 0U) | (thirds >> 32 != 0 ? 2U : 0U);
      auto& bits = shuffles_.rowsOfSecond[second >> 4][second & 15];
      bits = static_cast<std::uint8_t>(bits | halves << (2 * row));
    }
  }
}

// Marks the first bytes of the prepended marks from `first` to `last`, by their lengths.
void JoiningCandidates::MarkPrepended(char32_t first, char32_t last) {
  for (char32_t c = first; c <= last; ++c) {
    const unsigned length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    const unsigned lead = length == 2   ? 0xC0 | c >> 6
                          : length == 3 ? 0xE0 | c >> 12
                                        : 0xF0 | c >> 18;
    prependedLeads_[lead] = static_cast<std::uint8_t>(prependedLeads_[lead] | 1U << length);
  }
}

bool JoinsBefore(const char* p) { return JoiningAt(p) == Joining::Before; }
bool JoinsAfter(const char* p) { return JoiningAt(p) == Joining::After; }

}  // namespace mask

bool OnlyDeletes(const std::vector<int>& commands) {
  return !commands.empty() && std::all_of(commands.begin(), commands.end(), [](int command) {
    return command == TEXTPLUG_TRIM_LEADING || command == TEXTPLUG_TRIM_TRAILING ||
           command == TEXTPLUG_DELETE_BLANKS || command == TEXTPLUG_SQUEEZE_EMPTY;
  });
}

bool CanRun(MaskSet set) {
#if defined(TEXTPLUG_MASK_VECTORS)
  __builtin_cpu_init();
  switch (set) {
    case MaskSet::Portable:
      return true;
    case MaskSet::Sse2:
      return __builtin_cpu_supports("sse2");
    case MaskSet::Avx2:
    case MaskSet::Avx2Expand:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("popcnt");
    case MaskSet::Avx512:
    case MaskSet::Avx512Expand:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
    case MaskSet::Avx512Vbmi2:
      return CanRun(MaskSet::Avx512) && __builtin_cpu_supports("avx512vbmi2");
  }
  return false;
#else
  return set == MaskSet::Portable;
#endif
}

bool MaskForModuleWith(MaskSet set, std::string_view utf8, bool lfToCrLf, Bytes& out, bool* joins) {
  // Each byte stays one, but for LF, which may take two; a block after them leaves room for the
  // blocks' stores.
  if (!out.Reserve(out.size() + utf8.size() + (lfToCrLf ? utf8.size() : 0) + 1 +
                   mask::kBlockSize)) {
    return false;
  }
  bool joined = false;
  char* end = mask::MaskWith(set, utf8, lfToCrLf, out.data() + out.size(), joined);
  out.Resize(static_cast<std::size_t>(end - out.data()));
  if (joins != nullptr) *joins = joined;
  return true;
}

bool ReserveUnmasked(Bytes& out, std::string_view result) {
  // Each byte of the result stands for one byte; a block after them leaves room for the
  // blocks' stores.
  return out.Reserve(out.size() + result.size() + 1 + mask::kBlockSize);
}

bool UnmaskFromModuleWith(MaskSet set, std::string_view result, std::string_view original,
                          Bytes& out, bool joins) {
  if (!ReserveUnmasked(out, result)) return false;
  const char* end = mask::UnmaskWith(set, result, original, joins, out.data() + out.size());
  if (end == nullptr) return false;
  out.Resize(static_cast<std::size_t>(end - out.data()));
  return true;
}

bool DeleteBlanksInUtf8With(MaskSet set, std::string_view utf8, Bytes& out) {
  // No byte is added; a block after them leaves room for the blocks' stores.
  if (!out.Reserve(out.size() + utf8.size() + 1 + mask::kBlockSize)) return false;
  char* end = mask::DeleteBlanksWith(set, utf8, out.data() + out.size());
  out.Resize(static_cast<std::size_t>(end - out.data()));
  return true;
}

bool DeleteBlanksInUtf8(std::string_view utf8, Bytes& out) {
  static const MaskSet fastest = mask::FastestMaskSet();
  return DeleteBlanksInUtf8With(fastest, utf8, out);
}

bool MaskForModule(std::string_view utf8, bool lfToCrLf, Bytes& out, bool* joins) {
  static const MaskSet fastest = mask::FastestMaskSet();
  return MaskForModuleWith(fastest, utf8, lfToCrLf, out, joins);
}

bool UnmaskFromModule(std::string_view result, std::string_view original, Bytes& out, bool joins) {
  static const MaskSet fastest = mask::FastestMaskSet();
  return UnmaskFromModuleWith(fastest, result, original, out, joins);
}

}  // namespace textplug::host

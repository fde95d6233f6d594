#include "host/utf8_mask.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/clusters.h"
#include "host/code_points.h"
#include "plugin/textplug.h"

namespace textplug::host {
namespace {

constexpr char kMasked = '\xA0';
constexpr char kMaskedIdeographicSpace[3] = {'\x81', '\x40', ' '};
constexpr char kIdeographicSpace[3] = {'\xE3', '\x80', '\x80'};

bool IsHigh(char b) { return static_cast<unsigned char>(b) >= 0x80; }
bool IsContinuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

bool IsIdeographicSpaceAt(const char* p, const char* end) {
  return end - p >= 3 && p[0] == '\xE3' && p[1] == '\x80' && p[2] == '\x80';
}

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

// Whether the space or ideographic space at `p`, `length` bytes long, in the valid UTF-8 text
// [begin, end), is part of a larger character: a mark after it joins it (a combining mark, a
// spacing mark, a zero-width joiner), or it comes right after a prepended mark. Controls never
// join, so tabs and line ends are always white space of their own.
bool JoinsNeighbours(const char* begin, const char* p, std::size_t length, const char* end) {
  const char* next = p + length;
  if (next < end && IsHigh(*next)) {
    if (JoiningAt(next) == Joining::Before) return true;
  }
  if (p > begin && IsHigh(p[-1])) {
    const char* previous = p - 1;
    while (previous > begin && IsContinuation(*previous)) --previous;
    if (JoiningAt(previous) == Joining::After) return true;
  }
  return false;
}

#if defined(__SSE2__)
__m128i Load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store16(char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
__m128i Bytes16(char b) { return _mm_set1_epi8(b); }
unsigned Bits(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// The first bytes of the ideographic spaces (E3 80 80) among sixteen bytes `v`, given the
// sixteen that start one and two bytes later.
__m128i IdeographicSpaces(__m128i v, __m128i next, __m128i after) {
  return _mm_and_si128(
      _mm_cmpeq_epi8(v, Bytes16('\xE3')),
      _mm_and_si128(_mm_cmpeq_epi8(next, Bytes16('\x80')), _mm_cmpeq_epi8(after, Bytes16('\x80'))));
}

// Sixteen bytes of valid UTF-8 at `p`, in a text that starts at `begin`: as the module is given
// them where that needs no closer look (ASCII as it is, any other byte masked), and which of
// them do need one: spaces next to a byte that is not ASCII, which a mark may join, and the
// first bytes of ideographic spaces. Reads the byte before and the two after the sixteen.
struct Sixteen {
  __m128i bytes;
  __m128i given;
  unsigned spaces;
  unsigned ideographic;
};

Sixteen LookAt(const char* p, const char* begin) {
  const __m128i v = Load16(p);
  const __m128i next = Load16(p + 1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i previous = p > begin ? Load16(p - 1) : _mm_slli_si128(v, 1);
  const __m128i high = _mm_cmplt_epi8(v, zero);
  const __m128i nearHigh = _mm_or_si128(_mm_cmplt_epi8(next, zero), _mm_cmplt_epi8(previous, zero));
  return {v, _mm_or_si128(_mm_andnot_si128(high, v), _mm_and_si128(high, Bytes16(kMasked))),
          Bits(_mm_and_si128(_mm_cmpeq_epi8(v, Bytes16(' ')), nearHigh)),
          Bits(IdeographicSpaces(v, next, Load16(p + 2)))};
}
#endif

class Masker {
 public:
  Masker(std::string_view text, bool lfToCrLf, char* out)
      : begin_(text.data()), end_(begin_ + text.size()), p_(begin_), o_(out), lfToCrLf_(lfToCrLf) {}

  // Masks the whole text; returns the end of what it wrote.
  char* Run() {
#if defined(__SSE2__)
    while (end_ - p_ >= 18) Block();
#endif
    while (p_ < end_) One();
    return o_;
  }

 private:
#if defined(__SSE2__)
  // Sixteen bytes masked in one store, and taken up to the first that needs a closer look: a
  // space next to a byte that is not ASCII, an ideographic space, an LF that becomes CR LF.
  // Sixteen bytes may be written past the end of what is taken, for the next store to cover.
  void Block() {
    const Sixteen look = LookAt(p_, begin_);
    Store16(o_, look.given);
    const unsigned spaces = look.spaces;
    const unsigned ideographic = look.ideographic;
    const __m128i v = look.bytes;
    const unsigned lf = lfToCrLf_ ? Bits(_mm_cmpeq_epi8(v, Bytes16('\n'))) : 0;
    if ((spaces | ideographic | lf) == 0) {
      p_ += 16;
      o_ += 16;
      return;
    }
    // An LF takes one byte more, and an ideographic space that ends past the block would be
    // overwritten by the next store: the block is taken up to either, and it goes on from there.
    const unsigned stop = lf | (ideographic & 0xC000);
    const unsigned taken = stop == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(stop));
    const unsigned before = taken == 16 ? 0xFFFF : (1U << taken) - 1;
    // The others keep their length, and are set right where they were stored.
    for (unsigned bits = spaces & before; bits != 0; bits &= bits - 1) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(bits));
      if (JoinsNeighbours(begin_, p_ + k, 1, end_)) o_[k] = kMasked;
    }
    for (unsigned bits = ideographic & before; bits != 0; bits &= bits - 1) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(bits));
      if (!JoinsNeighbours(begin_, p_ + k, 3, end_))
        std::memcpy(o_ + k, kMaskedIdeographicSpace, 3);
    }
    p_ += taken;
    o_ += taken;
    if (stop != 0) One();
  }
#endif

  // One byte, or an ideographic space.
  void One() {
    const char b = *p_;
    if (!IsHigh(b)) {
      if (b == '\n' && lfToCrLf_) {
        *o_++ = '\r';
      } else if (b == ' ' && JoinsNeighbours(begin_, p_, 1, end_)) {
        *o_++ = kMasked;
        ++p_;
        return;
      }
      *o_++ = b;
      ++p_;
      return;
    }
    if (IsIdeographicSpaceAt(p_, end_) && !JoinsNeighbours(begin_, p_, 3, end_)) {
      std::memcpy(o_, kMaskedIdeographicSpace, 3);
      o_ += 3;
      p_ += 3;
      return;
    }
    *o_++ = kMasked;
    ++p_;
  }

  const char* const begin_;
  const char* const end_;
  const char* p_;
  char* o_;
  const bool lfToCrLf_;
};

// The result is the masked text with some of its white space and line ends deleted, so the two
// are walked side by side: where the result's next byte is what the original's next character
// is masked as, that character is kept and goes out as it was; where it is not, the character
// was deleted. A masked character is never deleted, so one that is not found means the result
// does not fit the original.
class Unmasker {
 public:
  Unmasker(std::string_view result, std::string_view original, char* out)
      : r_(result.data()),
        resultEnd_(r_ + result.size()),
        begin_(original.data()),
        q_(begin_),
        originalEnd_(begin_ + original.size()),
        o_(out) {}

  // Unmasks the whole result; false when it does not fit the original.
  bool Run() {
    while (r_ < resultEnd_) {
#if defined(__SSE2__)
      while (resultEnd_ - r_ >= 16 && originalEnd_ - q_ >= 18 && Block()) {
      }
#endif
      if (r_ == resultEnd_) break;
      if (q_ == originalEnd_ ? !CopyUnmasked() : !Step()) return false;
    }
    // What is left of the original must all have been deleted.
    while (q_ < originalEnd_) {
      const Character c = Next();
      if (c.masked) return false;
      q_ += c.length;
    }
    return true;
  }

  char* out() const { return o_; }

 private:
  // A character of the original: how long it is, what the module was given for it, and whether
  // that is masked, which the module never deletes.
  struct Character {
    std::size_t length;
    const char* given;
    bool masked;
  };

  Character Next() const {
    static constexpr char kMaskedRun[3] = {kMasked, kMasked, kMasked};
    const char b = *q_;
    if (IsIdeographicSpaceAt(q_, originalEnd_)) {
      if (JoinsNeighbours(begin_, q_, 3, originalEnd_)) return {3, kMaskedRun, true};
      return {3, kMaskedIdeographicSpace, false};
    }
    // A character's later bytes are masked one by one, like its first.
    if (IsHigh(b)) return {1, kMaskedRun, true};
    if (b == ' ' && JoinsNeighbours(begin_, q_, 1, originalEnd_)) return {1, kMaskedRun, true};
    return {1, q_, false};
  }

  // One character of the original, or of the result. The original's character is kept when the
  // result goes on with what the module was given for it. Otherwise a character that is not
  // masked was deleted; a masked one stays ahead, and the result's next character is white space
  // or a line end that the host put in when it set the line ends back, which goes out as it is.
  bool Step() {
    const Character c = Next();
    const std::size_t left = static_cast<std::size_t>(resultEnd_ - r_);
    if (left >= c.length && std::memcmp(r_, c.given, c.length) == 0) {
      std::memcpy(o_, q_, c.length);
      o_ += c.length;
      r_ += c.length;
      q_ += c.length;
      return true;
    }
    if (!c.masked) {
      q_ += c.length;
      return true;
    }
    return CopyUnmasked();
  }

  // The result's next character where it is not one of the original's masked characters: ASCII
  // as it stands, a wide space as the ideographic space. False for a masked byte, which the
  // original has no more of.
  bool CopyUnmasked() {
    if (!IsHigh(*r_)) {
      *o_++ = *r_++;
      return true;
    }
    if (resultEnd_ - r_ >= 3 && std::memcmp(r_, kMaskedIdeographicSpace, 3) == 0) {
      std::memcpy(o_, kIdeographicSpace, 3);
      o_ += 3;
      r_ += 3;
      return true;
    }
    return false;
  }

#if defined(__SSE2__)
  // Sixteen bytes of the original taken as they stand, where the result holds them as the module
  // was given them: ASCII, or masked for any other byte. Spaces next to a byte that is not ASCII
  // and ideographic spaces may be given otherwise, and are left to Step. Returns whether all
  // sixteen were taken.
  bool Block() {
    // Where the module may have been given something else (a space that may be part of a larger
    // character, an ideographic space), the byte is left to Step, which knows: taking one here
    // for what it only might be could pair it with another character of the result.
    const Sixteen look = LookAt(q_, begin_);
    const unsigned closer = look.spaces | look.ideographic;
    const __m128i given = look.given;
    const __m128i v = look.bytes;
    const unsigned same = Bits(_mm_cmpeq_epi8(given, Load16(r_))) & ~closer & 0xFFFF;
    Store16(o_, v);
    const unsigned taken = same == 0xFFFF ? 16 : static_cast<unsigned>(__builtin_ctz(~same));
    r_ += taken;
    q_ += taken;
    o_ += taken;
    return taken == 16;
  }
#endif

  const char* r_;  // the next byte of the result
  const char* const resultEnd_;
  const char* const begin_;
  const char* q_;  // the original's next character
  const char* const originalEnd_;
  char* o_;  // where the next byte goes
};

}  // namespace

bool OnlyDeletes(const std::vector<int>& commands) {
  return !commands.empty() && std::all_of(commands.begin(), commands.end(), [](int command) {
    return command == TEXTPLUG_TRIM_LEADING || command == TEXTPLUG_TRIM_TRAILING ||
           command == TEXTPLUG_DELETE_BLANKS || command == TEXTPLUG_SQUEEZE_EMPTY;
  });
}

bool MaskForModule(std::string_view utf8, bool lfToCrLf, Bytes& out) {
  // Each byte stays one, but for LF, which may take two; the sixteen after them leave room for
  // sixteen-byte stores.
  if (!out.Reserve(out.size() + utf8.size() + (lfToCrLf ? utf8.size() : 0) + 1 + 16)) return false;
  Masker masker(utf8, lfToCrLf, out.data() + out.size());
  out.Resize(static_cast<std::size_t>(masker.Run() - out.data()));
  return true;
}

bool UnmaskFromModule(std::string_view result, std::string_view original, Bytes& out) {
  // Each byte of the result stands for one byte; the sixteen after them leave room for
  // sixteen-byte stores.
  if (!out.Reserve(out.size() + result.size() + 1 + 16)) return false;
  Unmasker unmasker(result, original, out.data() + out.size());
  if (!unmasker.Run()) return false;
  out.Resize(static_cast<std::size_t>(unmasker.out() - out.data()));
  return true;
}

}  // namespace textplug::host

// The masked UTF-8 path (host/utf8_mask.h) 64 bytes at a time, both ways: a template over the
// primitives that a kernel set gives for one block (MaskBlocks), which tell the bytes of the
// kinds that matter as bits of 64-bit masks, and write the module's bytes for a block.
//
// A block goes in one store where none of its bytes needs a closer look. What does: an LF that
// becomes CR LF, which moves the rest of the block on by a byte; an ideographic space, which goes
// as the wide space and a space unless a mark joins it; and a space next to a byte that is not
// ASCII, which a mark may join. A set with shuffles tells for the whole block which of the spaces
// a mark may join by the bytes beside them, so that only those few are looked up one by one, and
// writes the wide spaces and the CRs into the block with blends and shuffles; the others iterate
// the bits of the spaces and the LFs (one store from the LF on for each).
//
// On the way back the result is compared with the original as the module was given it, a window
// of 64 bytes of the original at a time: where the two agree, the original goes out a block store
// at a time; where they do not, the result's own bytes up to its next masked one go out a block
// store at a time, and the original's characters that the result deleted are passed over at once.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/code_points.h"

namespace textplug::host::mask {

inline constexpr unsigned kBlockSize = 64;
inline constexpr char kMasked = '\xA0';
inline constexpr char kMaskedIdeographicSpace[3] = {'\x81', '\x40', ' '};
inline constexpr char kIdeographicSpace[3] = {'\xE3', '\x80', '\x80'};

inline bool IsHigh(char b) { return static_cast<unsigned char>(b) >= 0x80; }
inline bool IsContinuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

inline bool IsIdeographicSpaceAt(const char* p, const char* end) {
  return end - p >= 3 && p[0] == '\xE3' && p[1] == '\x80' && p[2] == '\x80';
}

// The code points that may join a neighbour into one character, whatever else decides it: the
// marks, those whose grapheme cluster break is Extend, ZWJ or SpacingMark, which join what comes
// before them, and the prepended marks (Prepend), which join what follows them. Most characters
// next to a space in a text (CJK ideographs, most kana, Latin letters) are told from the marks by
// their first two bytes, the rest of the Basic Multilingual Plane by a bit each; and from the
// prepended marks by their first byte.
class JoiningCandidates {
 public:
  static const JoiningCandidates& Get();

  // Whether the valid UTF-8 character at `p`, which is not ASCII, in a text that ends at `end`,
  // may be a mark. Without a branch on the kind of character, which a text mixes at random.
  bool MayBeMark(const char* p, const char* end) const {
    const auto lead = static_cast<unsigned char>(p[0]);
    const auto second = static_cast<unsigned char>(p[1]);
    const auto third = static_cast<unsigned char>(end - p > 2 ? p[2] : 0);
    const unsigned c = (lead & 0x0FU) << 12 | (second & 0x3FU) << 6 | (third & 0x3FU);
    // Two bytes tell all below U+0800, and too little above U+FFFF.
    const std::uint64_t bmp = (lead & 0xF0) == 0xE0 ? marks_[c >> 6] >> (c & 63) : 1;
    return (seconds_[lead] >> (second & 63) & bmp & 1) != 0;
  }

  // Whether a prepended mark may start with `lead`, `length` bytes long.
  bool MayBePrepended(char lead, unsigned length) const {
    return (prependedLeads_[static_cast<unsigned char>(lead)] >> length & 1) != 0;
  }

  // The same for many characters at once, by shuffles of tables of 16 bytes. The bits of a lead
  // byte's kinds are in both of the two tables that its high nibble and its low nibble pick: the
  // lengths of the prepended marks that it may start (bits 2 to 4, as MayBePrepended's), and
  // whether a mark of two or four bytes may start with it (bit 5). A three-byte lead's low nibble
  // picks its row, as two bits (one for the third bytes 0x80 to 0x9F, one for 0xA0 to 0xBF),
  // and the second byte's low six bits (four tables of 16) the rows and halves of third bytes
  // that it may start a mark with. All may say so too often, never too seldom.
  struct Shuffles {
    std::array<std::uint8_t, 16> kindsByHigh;
    std::array<std::uint8_t, 16> kindsByLow;
    std::array<std::uint8_t, 16> rowsOfThreeByteLead;  // by the low nibble, of 0xE0 to 0xEF
    std::array<std::array<std::uint8_t, 16>, 4> rowsOfSecond;
  };
  static constexpr std::uint8_t kMarkOfTwoOrFour = 1 << 5;
  const Shuffles& shuffles() const { return shuffles_; }

  // Whether one may start with any of `two`, `three` and `four`, so long, without a branch.
  bool MayBePrepended(char two, char three, char four) const {
    return ((prependedLeads_[static_cast<unsigned char>(two)] >> 2 |
             prependedLeads_[static_cast<unsigned char>(three)] >> 3 |
             prependedLeads_[static_cast<unsigned char>(four)] >> 4) &
            1) != 0;
  }

 private:
  JoiningCandidates();
  void MarkMarks(char32_t first, char32_t last);
  void MarkPrepended(char32_t first, char32_t last);
  void MakeShuffles();

  std::array<std::uint64_t, 256> seconds_{};  // for each lead byte, by the second's low six bits
  std::array<std::uint64_t, 0x10000 / 64> marks_{};
  std::array<std::uint8_t, 256> prependedLeads_{};  // bit n: a lead byte of n bytes
  Shuffles shuffles_{};
};

// Whether the character at `p`, one of the candidates, joins what comes before it (a mark), or
// what follows it (a prepended mark).
bool JoinsBefore(const char* p);
bool JoinsAfter(const char* p);

// A valid UTF-8 text, and which of its spaces and ideographic spaces are part of a larger
// character: a mark after it joins it (a combining mark, a spacing mark, a zero-width joiner),
// or it comes right after a prepended mark. Controls never join, so tabs and line ends are
// always white space of their own. `joins` false says that none is, as the masking found.
class JoiningText {
 public:
  explicit JoiningText(std::string_view text, bool joins = true)
      : begin_(text.data()),
        end_(begin_ + text.size()),
        candidates_(JoiningCandidates::Get()),
        joins_(joins) {}

  const JoiningCandidates& candidates() const { return candidates_; }
  const char* begin() const { return begin_; }
  const char* end() const { return end_; }
  bool joins() const { return joins_; }

  // Whether the space or ideographic space at `p`, `length` bytes long, may be part of a larger
  // character, by the candidates alone and without a branch on its neighbours, which a text
  // mixes at random. The character after it and the byte after that must be in the text.
  bool MayJoin(const char* p, std::size_t length) const {
    const auto before = static_cast<std::size_t>(p - begin_);
    const auto at = [&](std::size_t size) { return before >= size ? *(p - size) : '\0'; };
    return static_cast<int>(candidates_.MayBeMark(p + length, end_)) |
           static_cast<int>(candidates_.MayBePrepended(at(2), at(3), at(4)));
  }

  // Whether the space or ideographic space at `p`, `length` bytes long, is part of a larger
  // character; its neighbours that are ASCII, as most are, settle it at once.
  bool Joins(const char* p, std::size_t length) const {
    if (!joins_) return false;
    const char* next = p + length;
    if (next < end_ && IsHigh(*next) && candidates_.MayBeMark(next, end_) && JoinsBefore(next)) {
      return true;
    }
    if (p == begin_ || !IsHigh(p[-1])) return false;
    // The character before ends at p[-1]: it starts two, three or four bytes before, where the
    // byte there starts a character that long.
    const auto before = static_cast<std::size_t>(p - begin_);
    const auto at = [&](std::size_t size) { return before >= size ? *(p - size) : '\0'; };
    if (!candidates_.MayBePrepended(at(2), at(3), at(4))) {
      return false;
    }
    for (unsigned size = 2; size <= 4 && p - size >= begin_; ++size) {
      const char* previous = p - size;
      if (candidates_.MayBePrepended(*previous, size)) return JoinsAfter(previous);
    }
    return false;
  }

 private:
  const char* begin_;
  const char* end_;
  const JoiningCandidates& candidates_;
  bool joins_;
};

// Which of a block's 64 bytes are of each kind the walks look at: bit i for byte i.
struct BlockBits {
  std::uint64_t high;       // not ASCII
  std::uint64_t spaces;     // ' '
  std::uint64_t lineFeeds;  // '\n'
  std::uint64_t e3;         // 0xE3, the ideographic space's first byte
  std::uint64_t x80;        // 0x80, its later bytes
};

// Which bytes of a block may start a mark, and which a prepended mark of two, three and four
// bytes, by JoiningCandidates::Shuffles.
struct LeadBits {
  std::uint64_t marks;
  std::uint64_t two;
  std::uint64_t three;
  std::uint64_t four;
};

// What a kernel set gives for a block of 64 bytes. Its plain form is what the module is given
// for it where no byte needs a closer look: ASCII as it is, every other byte masked.
template <class Blocks>
concept MaskBlocks = requires(const char* from, char* to, unsigned k) {
  { Blocks::Classify(from) } -> std::same_as<BlockBits>;
  // Stores the plain form of the 64 bytes at `from` at `to`.
  Blocks::StoreGiven(to, from);
  // Stores the plain form of the block's bytes from its k-th on at `to`; may write up to 64
  // bytes, and read up to 32 past the block.
  Blocks::StoreGivenFrom(to, from, k);
  // Which of the 64 bytes at `to` are those at `from`.
  { Blocks::Same(from, to) } -> std::same_as<std::uint64_t>;
  // Which of the 64 bytes at `from` are the byte given.
  { Blocks::Find(from, *from) } -> std::same_as<std::uint64_t>;
  Blocks::Copy64(to, from);
};
// A set may also give
//   StoreMarked(to, from, wide, joined, lineFeeds): the plain form of the block at `from`, but
//     for the wide space at each bit of `wide` (an ideographic space's first byte, all three
//     within the block), a masked byte at each of `joined` (a space), and a CR before each LF of
//     `lineFeeds`, stored at `to`; may write up to 32 bytes past its end.
// which places all of a block's bytes at once, without a branch for each of those, and
//   Leads(from, candidates): the LeadBits of the 64 bytes at `from`; reads the two bytes after
//   them,
// which spares most spaces the look at the characters beside them.

// How far the masking reads from a block's start: the block, the two bytes after it that show
// an ideographic space ending in the next, and what StoreGivenFrom reads past it.
inline constexpr std::size_t kMaskerReach = kBlockSize + 32;
// How far the way back reads from the original's block: the block and the two bytes after it.
inline constexpr std::size_t kUnmaskerReach = kBlockSize + 2;

inline std::uint64_t Bit(bool set, unsigned at) { return std::uint64_t{set} << at; }
inline std::uint64_t BitsBelow(unsigned k) { return (std::uint64_t{1} << k) - 1; }  // k < 64
inline std::uint64_t Below(unsigned k) { return k >= 64 ? ~std::uint64_t{0} : BitsBelow(k); }
inline unsigned Lowest(std::uint64_t bits) { return static_cast<unsigned>(std::countr_zero(bits)); }
inline unsigned Count(std::uint64_t bits) { return static_cast<unsigned>(std::popcount(bits)); }
inline unsigned LeadingOnes(std::uint64_t bits) {
  return static_cast<unsigned>(std::countr_one(bits));
}

// The first bytes of the ideographic spaces that start in the block at `p`, whose two bytes
// after it are read.
inline std::uint64_t IdeographicSpaces(const BlockBits& bits, const char* p) {
  if (bits.e3 == 0) return 0;
  const bool x80At64 = p[kBlockSize] == '\x80';
  const std::uint64_t next = bits.x80 >> 1 | Bit(x80At64, 63);
  const std::uint64_t after =
      bits.x80 >> 2 | Bit(x80At64, 62) | Bit(p[kBlockSize + 1] == '\x80', 63);
  return bits.e3 & next & after;
}

// The wide spaces (0x81 0x40 and a space, an ideographic space as the module was given it) that
// start in the block at `p` of a result, whose two bytes after it are read.
template <MaskBlocks Blocks>
std::uint64_t WideSpaces(const BlockBits& bits, const char* p) {
  return Blocks::Find(p, kMaskedIdeographicSpace[0]) &
         (Blocks::Find(p, kMaskedIdeographicSpace[1]) >> 1 |
          Bit(p[kBlockSize] == kMaskedIdeographicSpace[1], 63)) &
         (bits.spaces >> 2 | Bit(p[kBlockSize] == ' ', 62) | Bit(p[kBlockSize + 1] == ' ', 63));
}

// How much of a block is taken up to `end` of its bytes (at most 64), so as not to end inside
// an ideographic space: back to the start of one that goes on at `end`.
inline unsigned OutsideIdeographicSpace(unsigned end, std::uint64_t ideographic) {
  if (end == 0) return 0;
  if (end == 1) return (ideographic & 1) != 0 ? 0 : 1;
  const std::uint64_t last = ideographic >> (end - 2) & 3;  // spaces that start 2 or 1 before
  return last == 0 ? end : end - 2 + Lowest(last);
}

// The bytes of the block at `p` that the module is given otherwise than in their plain form.
struct Closer {
  std::uint64_t ideographic;  // the first bytes of every ideographic space that starts in it
  std::uint64_t wide;         // of those that go as the wide space and a space, within the block
  std::uint64_t joined;       // the spaces that a mark joins, masked
};

// The spaces of the block at `p` next to a byte that is not ASCII, the byte before the block
// and the one after it included: a mark may join them.
inline std::uint64_t SpacesNearHigh(const BlockBits& bits, const char* p, const char* begin) {
  const std::uint64_t before = bits.high << 1 | Bit(p > begin && IsHigh(p[-1]), 0);
  const std::uint64_t after = bits.high >> 1 | Bit(IsHigh(p[kBlockSize]), 63);
  return bits.spaces & (before | after);
}

// Which of `near` (spaces) and `ideographic` (the ideographic spaces' first bytes) in the block
// at `p` may be part of a larger character, by the bytes beside them as a set tells them all at
// once: a mark may start right after it, or a prepended mark two, three or four bytes before it.
// A character after it that starts past the block, or a prepended mark before the block, always
// may.
template <MaskBlocks Blocks>
std::uint64_t MayJoinAtAll(const JoiningCandidates& candidates, std::uint64_t near,
                           std::uint64_t ideographic, const char* p) {
  if constexpr (requires { Blocks::Leads(p, candidates); }) {
    const LeadBits leads = Blocks::Leads(p, candidates);
    const std::uint64_t afterPrepended =
        leads.two << 2 | leads.three << 3 | leads.four << 4 | BitsBelow(4);
    const std::uint64_t beforeMark = (near & (leads.marks >> 1 | Bit(true, 63))) |
                                     (ideographic & (leads.marks >> 3 | ~BitsBelow(61)));
    return ((near | ideographic) & afterPrepended) | beforeMark;
  } else {
    return near | ideographic;
  }
}

template <MaskBlocks Blocks>
Closer LookCloser(const JoiningText& text, const BlockBits& bits, std::uint64_t near,
                  const char* p) {
  Closer closer{IdeographicSpaces(bits, p), 0, 0};
  const std::uint64_t ideographic = closer.ideographic & BitsBelow(kBlockSize - 2);
  closer.wide = ideographic;
  if (!text.joins() || (near | ideographic) == 0) return closer;
  // The spaces and ideographic spaces together, by the candidates; the few that may join are
  // looked up.
  std::uint64_t may = 0;
  for (std::uint64_t b = MayJoinAtAll<Blocks>(text.candidates(), near, ideographic, p); b != 0;
       b &= b - 1) {
    const unsigned k = Lowest(b);
    may |= Bit(text.MayJoin(p + k, 1 + 2 * (ideographic >> k & 1)), k);
  }
  for (; may != 0; may &= may - 1) {
    const unsigned k = Lowest(may);
    if ((ideographic >> k & 1) == 0) {
      closer.joined |= Bit(text.Joins(p + k, 1), k);
    } else if (text.Joins(p + k, 3)) {
      closer.wide &= ~Bit(true, k);
    }
  }
  return closer;
}

template <MaskBlocks Blocks>
class Masker {
 public:
  Masker(std::string_view text, bool lfToCrLf, char* out)
      : text_(text), p_(text_.begin()), o_(out), lfToCrLf_(lfToCrLf) {}

  // Masks the whole text; returns the end of what it wrote. A block may write up to 32 bytes past
  // what it takes, which the next block or the last bytes write again.
  char* Run() {
    while (static_cast<std::size_t>(text_.end() - p_) >= kMaskerReach) Block();
    while (p_ < text_.end()) One();
    return o_;
  }

  // Whether a space or an ideographic space of the text is part of a larger character.
  bool joins() const { return joins_; }

 private:
  void Block() {
    const BlockBits bits = Blocks::Classify(p_);
    const std::uint64_t lineFeeds = lfToCrLf_ ? bits.lineFeeds : 0;
    const std::uint64_t near = SpacesNearHigh(bits, p_, text_.begin());
    if ((near | bits.e3 | lineFeeds) == 0) {
      Blocks::StoreGiven(o_, p_);
      p_ += kBlockSize;
      o_ += kBlockSize;
      return;
    }
    const Closer closer = LookCloser<Blocks>(text_, bits, near, p_);
    // An ideographic space that ends in the next block is left to it whole.
    const unsigned taken = OutsideIdeographicSpace(kBlockSize, closer.ideographic);
    joins_ = joins_ || (closer.joined | (closer.ideographic & Below(taken) & ~closer.wide)) != 0;
    if constexpr (requires {
                    Blocks::StoreMarked(o_, p_, closer.wide, closer.joined, lineFeeds);
                  }) {
      Blocks::StoreMarked(o_, p_, closer.wide, closer.joined, lineFeeds);
    } else {
      Blocks::StoreGiven(o_, p_);
      SplitAtLineFeeds(lineFeeds);
      for (std::uint64_t b = closer.joined; b != 0; b &= b - 1) {
        const unsigned k = Lowest(b);
        o_[k + Count(lineFeeds & BitsBelow(k))] = kMasked;
      }
      for (std::uint64_t b = closer.wide; b != 0; b &= b - 1) {
        const unsigned k = Lowest(b);
        std::memcpy(o_ + k + Count(lineFeeds & BitsBelow(k)), kMaskedIdeographicSpace, 3);
      }
    }
    p_ += taken;
    o_ += taken + Count(lineFeeds);
  }

  // Each LF becomes CR LF: the rest of the block goes a byte further on, after a CR.
  void SplitAtLineFeeds(std::uint64_t lineFeeds) {
    unsigned added = 0;
    for (std::uint64_t b = lineFeeds; b != 0; b &= b - 1) {
      const unsigned k = Lowest(b);
      Blocks::StoreGivenFrom(o_ + k + added + 1, p_, k);
      o_[k + added] = '\r';
      ++added;
    }
  }

  // One byte, or an ideographic space.
  void One() {
    const char b = *p_;
    if (!IsHigh(b)) {
      if (b == '\n' && lfToCrLf_) {
        *o_++ = '\r';
      } else if (b == ' ' && text_.Joins(p_, 1)) {
        *o_++ = kMasked;
        ++p_;
        joins_ = true;
        return;
      }
      *o_++ = b;
      ++p_;
      return;
    }
    if (IsIdeographicSpaceAt(p_, text_.end())) {
      if (!text_.Joins(p_, 3)) {
        std::memcpy(o_, kMaskedIdeographicSpace, 3);
        o_ += 3;
        p_ += 3;
        return;
      }
      joins_ = true;
    }
    *o_++ = kMasked;
    ++p_;
  }

  const JoiningText text_;
  const char* p_;
  char* o_;
  const bool lfToCrLf_;
  bool joins_ = false;
};

// Deletes the blanks of a valid UTF-8 text straight, as the module deletes them from the masked
// text: every space and ideographic space that is no part of a larger character. `gather(from,
// keep, to)` stores the bytes of `keep` of the block at `from` in order at `to`, returns `to`
// past them, and may write up to 64 bytes past that. Writes at `out`, which has room for the text
// and a block more; returns the end of what it wrote.
template <MaskBlocks Blocks, class Gather>
char* DeleteBlanksOf(std::string_view text, char* out, Gather gather) {
  const JoiningText joining(text);
  const char* p = text.data();
  const char* const end = p + text.size();
  while (static_cast<std::size_t>(end - p) >= kMaskerReach) {
    const BlockBits bits = Blocks::Classify(p);
    if ((bits.spaces | bits.e3) == 0) {
      Blocks::Copy64(out, p);
      p += kBlockSize;
      out += kBlockSize;
      continue;
    }
    const Closer closer =
        LookCloser<Blocks>(joining, bits, SpacesNearHigh(bits, p, text.data()), p);
    // An ideographic space that ends in the next block is left to it whole.
    const unsigned taken = OutsideIdeographicSpace(kBlockSize, closer.ideographic);
    const std::uint64_t blanks =
        (bits.spaces & ~closer.joined) | closer.wide | closer.wide << 1 | closer.wide << 2;
    out = gather(p, Below(taken) & ~blanks, out);
    p += taken;
  }
  while (p < end) {
    const std::size_t length = *p == ' ' ? 1 : IsIdeographicSpaceAt(p, end) ? 3 : 0;
    if (length == 0) {
      *out++ = *p++;
      continue;
    }
    if (joining.Joins(p, length)) {
      std::memcpy(out, p, length);
      out += length;
    }
    p += length;
  }
  return out;
}

// The bytes of `keep` of the block at `from`, one at a time, for the sets without a shuffle.
inline char* GatherEach(const char* from, std::uint64_t keep, char* to) {
  for (; keep != 0; keep &= keep - 1) *to++ = from[Lowest(keep)];
  return to;
}

// The result is the masked text with some of its white space and line ends deleted, and perhaps
// line ends that the host put in when it set the line ends back. So its masked bytes are the
// text's own masked bytes, in order, and the rest of it is as it goes out, but for the wide space,
// which is the ideographic space. So the result goes out as it stands but for its masked bytes,
// each the original's next masked byte, and its wide spaces (Step, a character at a time); a
// masked byte that the original has no more of, or a byte that the module never writes, means
// that the result does not fit the original.
//
// The two are walked side by side: where the result holds the original's bytes as the module was
// given them, the original goes out a block at a time; where it does not, the result's bytes up
// to its next masked one go out a block at a time, and the original goes on to its next masked
// character, passing over what the result deleted.
template <MaskBlocks Blocks>
class Unmasker {
 public:
  // `joins` false says that no space or ideographic space of `original` is part of a larger
  // character, as the masking found.
  Unmasker(std::string_view result, std::string_view original, bool joins, char* out)
      : r_(result.data()),
        resultEnd_(r_ + result.size()),
        text_(original, joins),
        q_(text_.begin()),
        o_(out) {}

  // Unmasks the whole result; false when it does not fit the original.
  bool Run() {
    while (r_ < resultEnd_) {
      if (Fits()) {
        if (!Window()) return false;
      } else if (ResultFits() && *r_ != kMasked) {
        if (!CopyOwn()) return false;
      } else if (!Step()) {
        return false;
      }
    }
    return !SkipToMasked();  // what is left of the original was all deleted
  }

  char* out() const { return o_; }

 private:
  // A character of the original: how long it is, what the module was given for it, and whether
  // that is masked, which the module never deletes. A character's bytes that are not ASCII are
  // masked one by one, and so taken as characters of their own, but for the ideographic space.
  struct Character {
    std::size_t length;
    const char* given;
    bool masked;
  };

  Character Next() const {
    static constexpr char kMaskedRun[3] = {kMasked, kMasked, kMasked};
    const char b = *q_;
    if (IsIdeographicSpaceAt(q_, text_.end())) {
      if (text_.Joins(q_, 3)) return {3, kMaskedRun, true};
      return {3, kMaskedIdeographicSpace, false};
    }
    if (IsHigh(b)) return {1, kMaskedRun, true};
    if (b == ' ' && text_.Joins(q_, 1)) return {1, kMaskedRun, true};
    return {1, q_, false};
  }

  bool ResultGoesOnWith(const Character& c) const {
    if (static_cast<std::size_t>(resultEnd_ - r_) < c.length) return false;
    for (std::size_t i = 0; i < c.length; ++i) {
      if (r_[i] != c.given[i]) return false;
    }
    return true;
  }

  // One character of the result: its own, or for a masked byte the original's next masked
  // character, after what the result deleted.
  bool Step() {
    if (*r_ != kMasked) return CopyUnmasked();
    if (!SkipToMasked()) return false;
    const Character c = Next();
    if (!ResultGoesOnWith(c)) return false;  // part of an ideographic space that a mark joins
    std::memcpy(o_, q_, c.length);
    o_ += c.length;
    r_ += c.length;
    q_ += c.length;
    return true;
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

  // Whether blocks can be read at the result's next byte, and at the original's next character
  // too.
  bool ResultFits() const { return static_cast<std::size_t>(resultEnd_ - r_) >= kUnmaskerReach; }
  bool Fits() const {
    return ResultFits() && static_cast<std::size_t>(text_.end() - q_) >= kUnmaskerReach;
  }

  // The masked bytes of a block of the original, `size` of its bytes: those that are not ASCII
  // but in the ideographic spaces that go as the wide space, and the spaces that a mark joins.
  static std::uint64_t MaskedBytes(const BlockBits& bits, const Closer& closer, unsigned size) {
    const std::uint64_t wideBytes = closer.wide | closer.wide << 1 | closer.wide << 2;
    return ((bits.high & ~wideBytes) | closer.joined) & Below(size);
  }

  // Passes over the original's characters up to its next masked one, a block at a time where
  // it can; false when it has none left.
  bool SkipToMasked() {
    while (static_cast<std::size_t>(text_.end() - q_) >= kUnmaskerReach) {
      const BlockBits bits = Blocks::Classify(q_);
      const Closer closer =
          LookCloser<Blocks>(text_, bits, SpacesNearHigh(bits, q_, text_.begin()), q_);
      const unsigned size = OutsideIdeographicSpace(kBlockSize, closer.ideographic);
      const std::uint64_t masked = MaskedBytes(bits, closer, size);
      if (masked != 0) {
        q_ += Lowest(masked);
        return true;
      }
      q_ += size;
    }
    while (q_ < text_.end()) {
      const Character c = Next();
      if (c.masked) return true;
      q_ += c.length;
    }
    return false;
  }

  // The result's next bytes up to its next masked one, at most a block of them, as its own:
  // ASCII as it stands, a wide space as the ideographic space. False for any other byte that is
  // not ASCII, which the module never writes.
  bool CopyOwn() {
    const BlockBits bits = Blocks::Classify(r_);
    const std::uint64_t wide = WideSpaces<Blocks>(bits, r_);
    const unsigned own = OutsideIdeographicSpace(Lowest(Blocks::Find(r_, kMasked)), wide);
    if ((bits.high & ~wide & Below(own)) != 0) return false;
    Blocks::Copy64(o_, r_);
    for (std::uint64_t b = wide & Below(own); b != 0; b &= b - 1) {
      std::memcpy(o_ + Lowest(b), kIdeographicSpace, 3);
    }
    r_ += own;
    o_ += own;
    return own > 0;
  }

  // The original's next 64 bytes, its window, as the module was given them, and the result's
  // bytes that they give. Where the result holds the window's bytes as given, they go out a block
  // store at a time; where it does not, the result's bytes up to its next masked one are its own
  // (or the same as the original's), and the original's characters up to its next masked one were
  // deleted. Stops at an ideographic space that goes on past the window, and early where a block
  // can no longer be read; false when the result does not fit.
  bool Window() {
    const char* const start = q_;
    const BlockBits bits = Blocks::Classify(start);
    const Closer closer =
        LookCloser<Blocks>(text_, bits, SpacesNearHigh(bits, start, text_.begin()), start);
    const unsigned size = OutsideIdeographicSpace(kBlockSize, closer.ideographic);
    const std::uint64_t masked = MaskedBytes(bits, closer, size);
    // What the module was given for the window; the block after it only pads the reads from
    // inside it, which look at the window's bytes alone.
    alignas(kBlockSize) char given[2 * kBlockSize] = {};
    Blocks::StoreGiven(given, start);
    for (std::uint64_t b = closer.joined; b != 0; b &= b - 1) given[Lowest(b)] = kMasked;
    for (std::uint64_t b = closer.wide; b != 0; b &= b - 1) {
      std::memcpy(given + Lowest(b), kMaskedIdeographicSpace, 3);
    }
    while (q_ < start + size && Fits()) {
      const auto at = static_cast<unsigned>(q_ - start);
      Keep(given + at, Below(size - at), closer.ideographic >> at);
      if (q_ == start + size || !Fits()) break;
      const auto next = static_cast<unsigned>(q_ - start);
      const bool maskedNext = (masked >> next & 1) != 0;
      if (*r_ != kMasked) {
        if (!CopyOwn()) return false;
      } else if (maskedNext) {
        return false;  // the result holds only part of an ideographic space that a mark joins
      }
      if (maskedNext) continue;
      const std::uint64_t rest = masked & ~Below(next);
      if (rest == 0) {
        (void)SkipToMasked();  // past the window
        break;
      }
      q_ = start + Lowest(rest);
    }
    return true;
  }

  // Takes the window's bytes from `given` on, `inWindow` of them, as they stand, as far as the
  // result holds them as the module was given them, and never part of an ideographic space
  // (`ideographic`, the first bytes of those from there on).
  void Keep(const char* given, std::uint64_t inWindow, std::uint64_t ideographic) {
    const std::uint64_t same = Blocks::Same(given, r_) & inWindow;
    Blocks::Copy64(o_, q_);
    const unsigned taken = OutsideIdeographicSpace(LeadingOnes(same), ideographic);
    q_ += taken;
    r_ += taken;
    o_ += taken;
  }

  const char* r_;  // the next byte of the result
  const char* const resultEnd_;
  const JoiningText text_;  // the original
  const char* q_;           // the original's next character
  char* o_;                 // where the next byte goes
};

#if defined(__x86_64__) || defined(__i386__)
#define TEXTPLUG_MASK_VECTORS 1

// The walks with SSE2, AVX2 and AVX-512 BW, each run only on a processor that has them
// (host/utf8_mask_x86.cpp). Each writes at `out` and returns the end of what it wrote, or null
// for a result that does not fit its original; the masking tells in `joins` whether a space or
// an ideographic space of the text is part of a larger character.
char* MaskSse2(std::string_view text, bool lfToCrLf, char* out, bool& joins);
char* MaskAvx2(std::string_view text, bool lfToCrLf, char* out, bool& joins);
char* MaskAvx512(std::string_view text, bool lfToCrLf, char* out, bool& joins);
char* UnmaskSse2(std::string_view result, std::string_view original, bool joins, char* out);
char* UnmaskAvx2(std::string_view result, std::string_view original, bool joins, char* out);
char* UnmaskAvx512(std::string_view result, std::string_view original, bool joins, char* out);
// The way back where no space of the original is part of a larger character, by expansion: with
// AVX2's shuffles, the same with AVX-512 BW's blocks, and with AVX-512 VBMI2.
char* UnmaskByExpansionAvx2(std::string_view result, std::string_view original, char* out);
char* UnmaskByExpansionAvx512(std::string_view result, std::string_view original, char* out);
char* UnmaskByExpansionVbmi2(std::string_view result, std::string_view original, char* out);
// Blank deletion straight on the text (DeleteBlanksOf): with SSE2's blocks, AVX2's and AVX-512
// BW's with the shuffles of the way back, and AVX-512 VBMI2's compress.
char* DeleteBlanksSse2(std::string_view text, char* out);
char* DeleteBlanksAvx2(std::string_view text, char* out);
char* DeleteBlanksAvx512(std::string_view text, char* out);
char* DeleteBlanksVbmi2(std::string_view text, char* out);
#endif

}  // namespace textplug::host::mask

// What a reader takes for one character: an extended grapheme cluster, as ICU's character break
// iterator finds it (a base with its combining marks, an emoji with its skin tone or a sequence of
// emoji joined by ZWJ, a flag of two regional indicators, a Hangul syllable written in jamo).
//
// Most text has no code point that can join another, and there every code point is a cluster of
// its own. So the break iterator only runs on the stretches around code points that can join:
// from the code point before the first to the one after the last. Without ICU (the Windows host)
// no code point joins, and every code point is a character of its own.
//
// A mark that code page 932 has as a character of its own (the half-width voiced marks, U+FF9E
// and U+FF9F) stays one, as code page 932 text counts it: a cluster ends before it, and the
// break iterator starts again there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace textplug::host {

// Which code points can be in a cluster with the code point before or after them. Every place
// where a cluster goes on has such a code point on one side or the other: a Prepend before, an
// Extend, ZWJ or SpacingMark after, jamo (a leading one before, a vowel or trailing one after),
// two regional indicators. A precomposed Hangul syllable only joins jamo, an emoji only joins
// after a ZWJ or before an Extend or ZWJ, an Indic consonant only after a virama: these go on
// without being marked. The rules that look further back (emoji after ZWJ, a consonant after a
// virama, the pairs of regional indicators) look across a run of marked code points and the one
// code point before it, which a stretch takes whole. The marks that stand alone are not marked.
class Joiners {
 public:
  static const Joiners& Get();

  // By one look-up in the Basic Multilingual Plane, ASCII included, with no branch on whether a
  // code point is ASCII, which a text mixes at random.
  bool Has(char32_t c) const {
    if (c < kDirect) [[likely]] {
      return (bits_[c >> 6] >> (c & 63) & 1) != 0;
    }
    return HasOutsideBmp(c);
  }

  // The same for the Basic Multilingual Plane as bits, code point c's bit c & 63 of word c >> 6.
  const std::uint64_t* Bmp() const { return bits_.data(); }

  // Whether `c` is a mark that code page 932 has as a character of its own, which starts a
  // cluster wherever it stands.
  bool StandsAlone(char32_t c) const;

  // Whether `c` is a combining mark that joins whatever code point comes before it but a
  // control, and nothing after it: Grapheme_Cluster_Break Extend, but for the viramas (combining
  // class 9), after which a consonant may join too. Only in the Basic Multilingual Plane.
  bool IsPlainMark(char32_t c) const {
    return c < kDirect && (plainMarks_[c >> 6] >> (c & 63) & 1) != 0;
  }

  // Whether `c` is a control, a CR or an LF, after which every cluster ends.
  bool IsControl(char32_t c) const;

  // Where the stretch that the break iterator must see ends, in valid UTF-8 that ends at `end`,
  // when it starts at `p` with a code point that joins, or with the one before such a code
  // point: past every code point that joins, and past one that does not when it comes first or
  // after one that joins. Never past a line end, which no cluster holds.
  const char* StretchEnd(const char* p, const char* end) const;

  // The stretch that the break iterator must see around the code point at `p`, which may join
  // its neighbours, in valid UTF-8 from `begin` to `end`: from the code point before it, unless
  // `p` is `begin` or that ends a line, to StretchEnd.
  std::string_view StretchAround(const char* begin, const char* p, const char* end) const;

 private:
  Joiners();
  static bool HasOutsideBmp(char32_t c);

  static constexpr char32_t kDirect = 0x10000;  // the Basic Multilingual Plane, by a bit each
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint64_t> plainMarks_;  // the same for IsPlainMark
  std::vector<char32_t> alone_;            // in order
};

// ICU's character break iterator, opened once and set on one stretch after another.
class ClusterBreaks {
 public:
  ClusterBreaks();
  ClusterBreaks(const ClusterBreaks&) = delete;
  ClusterBreaks& operator=(const ClusterBreaks&) = delete;
  ~ClusterBreaks();

  // The ends of the clusters of valid UTF-8 `text`, as offsets from its start, in `ends`: the
  // last is the text's size. Without the break iterator, every code point ends one.
  void Find(std::string_view text, std::vector<std::size_t>& ends);

  // The same, always by the break iterator where there is one, which Find must match.
  void FindByIterator(std::string_view text, std::vector<std::size_t>& ends);

 private:
  struct Iterator;
  // The clusters from the start of `text` to the first mark that stands alone after a
  // cluster's first code point, or to its end; returns where they end.
  std::size_t FindUpToAlone(std::string_view text, std::size_t from,
                            std::vector<std::size_t>& ends);

  std::unique_ptr<Iterator> iterator_;
};

ClusterBreaks& SharedClusterBreaks();  // the calling thread's own

}  // namespace textplug::host

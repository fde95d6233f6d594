// UTF-8 made of every kind of character a reader sees as one, and the check that a result keeps
// each of them whole, for the host's tests and fuzz targets.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/clusters.h"
#include "host/pipeline.h"

namespace textplug::testing {

// Code points that make clusters with their neighbours, those that stand alone, white space and
// line ends.
inline constexpr std::string_view kCharacterKinds[] = {
    "a",
    "Z",
    "0",
    " ",
    "\t",
    "\n",
    "\r",
    "\r\n",
    "\v",
    "\f",
    "\xE3\x80\x80",      // the ideographic space
    "\xCC\x81",          // a combining acute accent
    "\xE3\x82\x99",      // a combining dakuten
    "\xE3\x82\x9A",      // a combining handakuten
    "\xE2\x83\x9D",      // a combining enclosing circle
    "\xE2\x80\x8D",      // ZWJ
    "\xEF\xB8\x8F",      // variation selector 16
    "\xF0\x9F\x91\x8D",  // thumbs up
    "\xF0\x9F\x91\xA8",  // man
    "\xF0\x9F\x91\xA9",  // woman
    "\xE2\x9D\xA4",      // heart
    "\xF0\x9F\x8F\xBD",  // a skin tone
    "\xF0\x9F\x87\xAF",  // regional indicator J
    "\xF0\x9F\x87\xB5",  // regional indicator P
    "\xE1\x84\x80",      // a leading jamo
    "\xE1\x85\xA1",      // a vowel jamo
    "\xE1\x86\xA8",      // a trailing jamo
    "\xEA\xB0\x80",      // a Hangul syllable, LV
    "\xEA\xB0\x81",      // a Hangul syllable, LVT
    "\xD8\x80",          // Arabic number sign, a Prepend
    "\xE0\xB5\x8E",      // Malayalam dot reph, a Prepend
    "\xE0\xA4\x83",      // Devanagari visarga, a SpacingMark
    "\xE0\xA4\xBF",      // Devanagari vowel sign I, a SpacingMark
    "\xE0\xA4\x95",      // Devanagari ka
    "\xE0\xA5\x8D",      // Devanagari virama
    "\xE3\x81\x8B",      // ka
    "\xE6\xBC\xA2",      // a kanji
    "\xEF\xBD\xB6",      // half-width ka
    "\xEF\xBE\x9E",      // the half-width voiced mark
    "\xE3\x80\x9C",      // the wave dash
    "\xC3\xA9",          // e acute, which code page 932 lacks
    "\xF0\xA0\xAE\x9F",  // a wide ideograph that code page 932 lacks
    "\xC2\xA0",          // no-break space
    "\x1B",              // a control character
    "xyz",
    "\r\n\r\n",
    "  ",
    "\t\t",
};

// UTF-8 with a character of kCharacterKinds for each byte of `bytes`.
inline std::string CharacterKindsText(std::string_view bytes) {
  std::string text;
  for (const char b : bytes)
    text += kCharacterKinds[static_cast<unsigned char>(b) % std::size(kCharacterKinds)];
  return text;
}

// `bytes` as they are where they are a text in UTF-8, else CharacterKindsText of them: what the
// UTF-8 fuzz targets run on, so that any input makes a text.
inline std::string Utf8TextOf(std::string_view bytes) {
  host::TextFault fault;
  if (host::CheckText(bytes, host::Encoding::Utf8, fault)) return std::string(bytes);
  return CharacterKindsText(bytes);
}

// The clusters of valid UTF-8 `text` that are not white space, by the break iterator on the
// whole text; a CR LF is two line-end bytes, not a cluster.
inline std::vector<std::string_view> NonWhiteClusters(std::string_view text) {
  std::vector<std::size_t> ends;
  host::ClusterBreaks breaks;
  breaks.FindByIterator(text, ends);
  std::vector<std::string_view> clusters;
  std::size_t start = 0;
  for (const std::size_t stop : ends) {
    const std::string_view cluster = text.substr(start, stop - start);
    start = stop;
    const bool white =
        cluster == "\r\n" || cluster == "\xE3\x80\x80" ||
        (cluster.size() == 1 && (cluster[0] == ' ' || (cluster[0] >= '\t' && cluster[0] <= '\r')));
    if (!white) clusters.push_back(cluster);
  }
  return clusters;
}

// Whether `result` is the non-white clusters of `text` in order, each whole, with nothing but
// white space (blank bytes, the ideographic space) before, between and after them.
inline bool KeepsClustersWhole(std::string_view text, std::string_view result) {
  const auto whiteAt = [&result](std::size_t at) -> std::size_t {
    if (result.substr(at, 3) == "\xE3\x80\x80") return 3;
    const char b = result[at];
    return b == ' ' || (b >= '\t' && b <= '\r') ? 1 : 0;
  };
  std::size_t at = 0;
  for (const std::string_view cluster : NonWhiteClusters(text)) {
    // A cluster may start with a space: it is looked for at every place in the white before it.
    while (result.substr(at, cluster.size()) != cluster) {
      const std::size_t white = at < result.size() ? whiteAt(at) : 0;
      if (white == 0) return false;
      at += white;
    }
    at += cluster.size();
  }
  while (at < result.size()) {
    const std::size_t white = whiteAt(at);
    if (white == 0) return false;
    at += white;
  }
  return true;
}

// A text whose lines end with LF, as the host gives it to the module when a CR before an LF is
// part of the line end (`crLfEnds`): those CRs set aside, and for each line whether its line end
// had one, which PutBackCrs puts back into a result of as many lines.
struct LfLines {
  std::string text;
  std::vector<bool> crLf;
};
inline LfLines SetAsideCrs(std::string_view text, bool crLfEnds) {
  LfLines lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool crOfCrLf = crLfEnds && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (crOfCrLf) continue;
    if (text[i] == '\n') lines.crLf.push_back(crLfEnds && i > 0 && text[i - 1] == '\r');
    lines.text += text[i];
  }
  return lines;
}
inline std::string PutBackCrs(std::string_view result, const LfLines& lines) {
  std::string restored;
  std::size_t line = 0;
  for (const char b : result) {
    if (b == '\n' && line < lines.crLf.size() && lines.crLf[line++]) restored += '\r';
    restored += b;
  }
  return restored;
}

}  // namespace textplug::testing

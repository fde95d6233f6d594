#include "host/utf8_trim.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "host/clusters.h"
#include "host/code_points.h"
#include "host/stand_ins.h"

namespace textplug::host {

namespace {

constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

// Whether the break iterator finds a character that ends at byte `at` of the stretch that starts
// at `from` and goes to Joiners::StretchEnd, in `line`: whether a character ends there.
bool CharacterEndsAt(std::string_view line, const char* from, std::size_t at,
                     const Joiners& joiners, std::vector<std::size_t>& ends) {
  const char* const stop = joiners.StretchEnd(from, line.data() + line.size());
  SharedClusterBreaks().Find({from, static_cast<std::size_t>(stop - from)}, ends);
  return std::find(ends.begin(), ends.end(), at) != ends.end();
}

// Whether the space or ideographic space of `length` bytes at `white` is part of a larger
// character with the code point after it in `line`: a combining mark does that, and the break
// iterator tells for the other code points that may join.
bool JoinedToNext(std::string_view line, const char* white, std::size_t length,
                  const Joiners& joiners, std::vector<std::size_t>& ends) {
  const char* const next = white + length;
  const char* const end = line.data() + line.size();
  if (next == end) return false;
  std::size_t nextLength = 0;
  const char32_t c = code_points::CodePointAt(next, end, nextLength);
  if (!joiners.Has(c)) return false;
  return joiners.IsPlainMark(c) || !CharacterEndsAt(line, white, length, joiners, ends);
}

// The length of the white space that `line` starts with. Only a space or an ideographic space
// can be part of a larger character, with a mark after it: the white space ends before it.
std::size_t LeadingWhite(std::string_view line, const Joiners& joiners,
                         std::vector<std::size_t>& ends) {
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t length = 0;
    if (IsBlank(static_cast<unsigned char>(line[i]))) {
      length = 1;
    } else if (line.substr(i, 3) == kIdeographicSpace) {
      length = 3;
    } else {
      break;
    }
    if ((length == 3 || line[i] == ' ') &&
        JoinedToNext(line, line.data() + i, length, joiners, ends)) {
      break;
    }
    i += length;
  }
  return i;
}

// Where the white space that `line` ends with starts. Its first code point, where it is a space
// or an ideographic space, is part of a larger character when a prepended mark comes before it:
// the break iterator tells, for a code point before it that may join.
std::size_t TrailingWhite(std::string_view line, const Joiners& joiners,
                          std::vector<std::size_t>& ends) {
  std::size_t kept = line.size();
  std::size_t firstLength = 0;
  while (kept > 0) {
    if (IsBlank(static_cast<unsigned char>(line[kept - 1]))) {
      firstLength = 1;
    } else if (kept >= 3 && line.substr(kept - 3, 3) == kIdeographicSpace) {
      firstLength = 3;
    } else {
      break;
    }
    kept -= firstLength;
  }
  if (kept == line.size() || kept == 0 || (firstLength == 1 && line[kept] != ' ')) return kept;
  const char* const before = code_points::CodePointBefore(line.data(), line.data() + kept);
  std::size_t length = 0;
  const char32_t c = code_points::CodePointAt(before, line.data() + line.size(), length);
  if (!joiners.Has(c) || joiners.IsPlainMark(c) ||
      CharacterEndsAt(line, before, static_cast<std::size_t>(line.data() + kept - before), joiners,
                      ends)) {
    return kept;
  }
  return kept + firstLength;
}

}  // namespace

bool TrimInUtf8(std::string_view utf8, TrimEnd end, bool crLfEnds, Bytes& out) {
  // Nothing is added.
  if (!out.Reserve(out.size() + utf8.size() + 1)) return false;
  const Joiners& joiners = Joiners::Get();
  std::vector<std::size_t> ends;  // the clusters of a line, where they are looked for
  char* o = out.data() + out.size();
  const char* const text = utf8.data();
  const char* const textEnd = text + utf8.size();
  const char* copied = text;  // the text is copied up to here, or passed over
  // Deletes the bytes from `from` to `to`, copying those before them first.
  const auto drop = [&](const char* from, const char* to) {
    std::memcpy(o, copied, static_cast<std::size_t>(from - copied));
    o += from - copied;
    copied = to;
  };
  for (const char* p = text; p < textEnd;) {
    const auto* lf =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(textEnd - p)));
    const char* const next = lf != nullptr ? lf + 1 : textEnd;
    const char* lineEnd = lf != nullptr ? lf : textEnd;
    if (crLfEnds && lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
    const std::string_view line(p, static_cast<std::size_t>(lineEnd - p));
    if (end == TrimEnd::Leading) {
      if (const std::size_t white = LeadingWhite(line, joiners, ends); white > 0) {
        drop(p, p + white);
      }
    } else if (const std::size_t kept = TrailingWhite(line, joiners, ends); kept < line.size()) {
      drop(p + kept, lineEnd);
    }
    p = next;
  }
  drop(textEnd, textEnd);
  out.Resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

}  // namespace textplug::host

#include "host/utf8_trim.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "host/clusters.h"
#include "host/code_points.h"

namespace textplug::host {

namespace {

constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

// The white space a line may hold: LF only ever ends one.
constexpr bool IsAsciiBlank(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

bool IsWhiteCluster(std::string_view cluster) {
  return cluster.size() == 1 ? IsAsciiBlank(static_cast<unsigned char>(cluster[0]))
                             : cluster == kIdeographicSpace;
}

// Whether the code point at `p`, before `end`, may join its neighbours in one character.
bool JoinsAt(const Joiners& joiners, const char* p, const char* end) {
  std::size_t length = 0;
  return joiners.Has(code_points::CodePointAt(p, end, length));
}

// The length of the white space that `line` starts with, or where the white space that it ends
// with starts, a character at a time as the break iterator finds them.
std::size_t LeadingWhiteByClusters(std::string_view line, std::vector<std::size_t>& ends) {
  SharedClusterBreaks().Find(line, ends);
  std::size_t from = 0;
  for (const std::size_t end : ends) {
    if (!IsWhiteCluster(line.substr(from, end - from))) return from;
    from = end;
  }
  return line.size();
}

std::size_t TrailingWhiteByClusters(std::string_view line, std::vector<std::size_t>& ends) {
  SharedClusterBreaks().Find(line, ends);
  std::size_t kept = 0;
  std::size_t from = 0;
  for (const std::size_t end : ends) {
    if (!IsWhiteCluster(line.substr(from, end - from))) kept = end;
    from = end;
  }
  return kept;
}

// The same where each white code point is a character of its own: only a space or an
// ideographic space can be part of a larger one, which only a code point that joins beside it
// makes it, and then the characters are looked for.
std::size_t LeadingWhite(std::string_view line, const Joiners& joiners,
                         std::vector<std::size_t>& ends) {
  const char* const end = line.data() + line.size();
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t length = 0;
    if (IsAsciiBlank(static_cast<unsigned char>(line[i]))) {
      length = 1;
    } else if (line.substr(i, 3) == kIdeographicSpace) {
      length = 3;
    } else {
      break;
    }
    i += length;
    // A control never joins; a space or an ideographic space may, with a mark after it.
    if (i < line.size() && (length == 3 || line[i - 1] == ' ') &&
        JoinsAt(joiners, line.data() + i, end)) {
      return LeadingWhiteByClusters(line, ends);
    }
  }
  return i;
}

std::size_t TrailingWhite(std::string_view line, const Joiners& joiners,
                          std::vector<std::size_t>& ends) {
  std::size_t kept = line.size();
  while (kept > 0) {
    if (IsAsciiBlank(static_cast<unsigned char>(line[kept - 1]))) {
      --kept;
    } else if (kept >= 3 && line.substr(kept - 3, 3) == kIdeographicSpace) {
      kept -= 3;
    } else {
      break;
    }
  }
  if (kept == line.size() || kept == 0) return kept;
  // Only the first white code point has a neighbour that is not white: a prepended mark before
  // it would join it.
  std::size_t before = kept - 1;
  while (before > 0 && (static_cast<unsigned char>(line[before]) & 0xC0) == 0x80) --before;
  if (JoinsAt(joiners, line.data() + before, line.data() + line.size())) {
    return TrailingWhiteByClusters(line, ends);
  }
  return kept;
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

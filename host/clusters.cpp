#include "host/clusters.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#if !defined(_WIN32)
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#endif

#include "host/code_points.h"
#include "host/stand_ins.h"

namespace textplug::host {
namespace {

bool JoinsByProperty(char32_t c) {
#if defined(_WIN32)
  (void)c;
  return false;
#else
  switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_OTHER:
    case U_GCB_CONTROL:
    case U_GCB_CR:
    case U_GCB_LF:
    case U_GCB_LV:
    case U_GCB_LVT:
      return false;
    default:
      return true;
  }
#endif
}

#if !defined(_WIN32)
bool IsPlainMarkByProperty(char32_t c) {
  const auto kind = static_cast<UChar32>(c);
  return u_getIntPropertyValue(kind, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_EXTEND &&
         u_getCombiningClass(kind) != 9;
}
#endif

// Most stretches with a code point that joins are letters each followed by combining marks (a
// kana and its voiced mark, a Latin letter and its accents): each letter and the marks after it
// make a cluster, by the rule that joins a mark to any code point before it but a control. The
// ends of the clusters of such a stretch `text` go to `ends`; false, with `ends` left to be
// cleared, for any other stretch, which the break iterator takes.
bool FindMarkedLetters(const Joiners& joiners, std::string_view text,
                       std::vector<std::size_t>& ends) {
  const char* const end = text.data() + text.size();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    const char32_t c = code_points::CodePointAt(text.data() + at, end, length);
    if (joiners.IsPlainMark(c)) {
      if (at == 0) return false;  // a mark that starts a stretch follows a line end
    } else if (joiners.Has(c) || joiners.IsControl(c)) {
      return false;
    } else if (at > 0) {
      ends.push_back(at);
    }
    at += length;
  }
  if (!text.empty()) ends.push_back(text.size());
  return true;
}

}  // namespace

const Joiners& Joiners::Get() {
  static const Joiners joiners;
  return joiners;
}

Joiners::Joiners() : bits_(kDirect / 64), plainMarks_(kDirect / 64) {
  // Code page 932 has no character outside the Basic Multilingual Plane.
  StandIns& standIns = SharedStandIns();
  for (char32_t c = 0; c < kDirect; ++c) {
    if (!JoinsByProperty(c)) continue;
    if (standIns.HasOwnForm(c)) {
      alone_.push_back(c);
    } else {
      bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
#if !defined(_WIN32)
      if (IsPlainMarkByProperty(c)) plainMarks_[c >> 6] |= std::uint64_t{1} << (c & 63);
#endif
    }
  }
}

bool Joiners::IsControl(char32_t c) const {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return true;
#if defined(_WIN32)
  return false;
#else
  const int kind = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind == U_GCB_CONTROL || kind == U_GCB_CR || kind == U_GCB_LF;
#endif
}

bool Joiners::HasOutsideBmp(char32_t c) { return JoinsByProperty(c); }

bool Joiners::StandsAlone(char32_t c) const {
  return std::binary_search(alone_.begin(), alone_.end(), c);
}

#if defined(_WIN32)
struct ClusterBreaks::Iterator {};

ClusterBreaks::ClusterBreaks() = default;
#else
struct ClusterBreaks::Iterator {
  UBreakIterator* breaks = nullptr;
  UText text = UTEXT_INITIALIZER;  // kept, so that its buffer is made once
};

ClusterBreaks::ClusterBreaks() {
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  if (U_SUCCESS(status) && breaks != nullptr) {
    iterator_ = std::make_unique<Iterator>();
    iterator_->breaks = breaks;
  } else if (breaks != nullptr) {
    ubrk_close(breaks);
  }
}
#endif

ClusterBreaks::~ClusterBreaks() {
#if !defined(_WIN32)
  if (iterator_) {
    ubrk_close(iterator_->breaks);
    utext_close(&iterator_->text);
  }
#endif
}

void ClusterBreaks::Find(std::string_view text, std::vector<std::size_t>& ends) {
  ends.clear();
  if (iterator_ && FindMarkedLetters(Joiners::Get(), text, ends)) return;
  FindByIterator(text, ends);
}

void ClusterBreaks::FindByIterator(std::string_view text, std::vector<std::size_t>& ends) {
  ends.clear();
  // The iterator counts in 32 bits; a longer stretch is no text a reader writes.
  if (iterator_ && text.size() <= std::numeric_limits<std::int32_t>::max()) {
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t stop = FindUpToAlone(text, at, ends);
      if (stop == at) break;  // the iterator failed
      at = stop;
    }
    if (at == text.size()) return;
    ends.clear();
  }
  for (std::size_t at = 0; at < text.size();) {
    at += code_points::SequenceLength(static_cast<unsigned char>(text[at]));
    ends.push_back(at);
  }
}

#if defined(_WIN32)
std::size_t ClusterBreaks::FindUpToAlone(std::string_view, std::size_t from,
                                         std::vector<std::size_t>&) {
  return from;
}
#else
std::size_t ClusterBreaks::FindUpToAlone(std::string_view text, std::size_t from,
                                         std::vector<std::size_t>& ends) {
  UErrorCode status = U_ZERO_ERROR;
  UText* utf8 = utext_openUTF8(&iterator_->text, text.data() + from,
                               static_cast<std::int64_t>(text.size() - from), &status);
  ubrk_setUText(iterator_->breaks, utf8, &status);
  if (U_FAILURE(status)) return from;
  const Joiners& joiners = Joiners::Get();
  std::size_t start = from;
  ubrk_first(iterator_->breaks);
  for (std::int32_t end = ubrk_next(iterator_->breaks); end != UBRK_DONE;
       end = ubrk_next(iterator_->breaks)) {
    const std::size_t stop = from + static_cast<std::size_t>(end);
    // A mark that stands alone ends the cluster before it; the iterator starts again there.
    for (std::size_t at =
             start + code_points::SequenceLength(static_cast<unsigned char>(text[start]));
         at < stop;) {
      const std::size_t length = code_points::SequenceLength(static_cast<unsigned char>(text[at]));
      if (joiners.StandsAlone(code_points::CodePoint(text.data() + at, length))) {
        ends.push_back(at);
        return at;
      }
      at += length;
    }
    ends.push_back(stop);
    start = stop;
  }
  return start;
}
#endif

const char* Joiners::StretchEnd(const char* p, const char* end) const {
  bool takesAny = true;
  while (p < end) {
    std::size_t length = 0;
    const char32_t c = code_points::CodePointAt(p, end, length);
    const bool joins = Has(c);
    if (!joins && !(takesAny && c != '\r' && c != '\n')) break;
    takesAny = joins;
    p += length;
  }
  return p;
}

std::string_view Joiners::StretchAround(const char* begin, const char* p, const char* end) const {
  const char* start = p;
  if (p > begin) {
    const char* const before = code_points::CodePointBefore(begin, p);
    if (*before != '\r' && *before != '\n') start = before;
  }
  return {start, static_cast<std::size_t>(StretchEnd(start, end) - start)};
}

ClusterBreaks& SharedClusterBreaks() {
  // One for each thread, as the iterator keeps the stretch it is on.
  thread_local ClusterBreaks breaks;
  return breaks;
}

}  // namespace textplug::host

#include "host/clusters.h"

#include <cstdint>
#include <limits>

#if !defined(_WIN32)
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#endif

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

std::size_t Utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

const Joiners& Joiners::Get() {
  static const Joiners joiners;
  return joiners;
}

Joiners::Joiners() : bits_(kDirect / 64) {
  for (char32_t c = 0; c < kDirect; ++c) {
    if (JoinsByProperty(c)) bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
}

bool Joiners::HasOutsideBmp(char32_t c) { return JoinsByProperty(c); }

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
#if !defined(_WIN32)
  // The iterator counts in 32 bits; a longer stretch is no text a reader writes.
  if (iterator_ && text.size() <= std::numeric_limits<std::int32_t>::max()) {
    UErrorCode status = U_ZERO_ERROR;
    UText* utf8 = utext_openUTF8(&iterator_->text, text.data(),
                                 static_cast<std::int64_t>(text.size()), &status);
    ubrk_setUText(iterator_->breaks, utf8, &status);
    if (U_SUCCESS(status)) {
      ubrk_first(iterator_->breaks);
      for (std::int32_t end = ubrk_next(iterator_->breaks); end != UBRK_DONE;
           end = ubrk_next(iterator_->breaks)) {
        ends.push_back(static_cast<std::size_t>(end));
      }
    }
    if (U_SUCCESS(status) && (text.empty() || (!ends.empty() && ends.back() == text.size()))) {
      return;
    }
    ends.clear();
  }
#endif
  for (std::size_t at = 0; at < text.size();) {
    at += Utf8Length(static_cast<unsigned char>(text[at]));
    ends.push_back(at);
  }
}

ClusterBreaks& SharedClusterBreaks() {
  static ClusterBreaks breaks;
  return breaks;
}

}  // namespace textplug::host

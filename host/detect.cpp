#include "host/detect.h"

#if !defined(_WIN32)
#include <unicode/ucsdet.h>
#endif

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "host/iconv_converter.h"
#if !defined(_WIN32)
#include "host/code_points.h"
#include "host/utf8_check.h"
#endif

namespace textplug::host {
namespace {

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

bool HasHighByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

// Whether 7-bit `text` holds an escape sequence of ISO-2022-JP.
bool HasIso2022JpEscapes(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kEscapes = {"\x1B$B", "\x1B$@",  "\x1B(J",
                                                               "\x1B(I", "\x1B$(D", "\x1B(B"};
  if (HasHighByte(text)) return false;
  return std::any_of(kEscapes.begin(), kEscapes.end(),
                     [text](std::string_view e) { return text.find(e) != std::string_view::npos; });
}

// How sure ICU's detector is that `text` is Shift_JIS, and that it is EUC-JP, from 0 to 100.
struct Ratings {
  int32_t sjis = 0;
  int32_t euc = 0;
};

#if defined(_WIN32)
// The Windows build has no ICU: the two rate alike, and the rules after decide.
Ratings IcuRatings(std::string_view) { return {}; }
#else
Ratings IcuRatings(std::string_view text) {
  Ratings ratings;
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status),
                                                                            ucsdet_close);
  if (U_FAILURE(status)) return ratings;
  ucsdet_setText(detector.get(), text.data(), static_cast<int32_t>(text.size()), &status);
  int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
  for (int32_t i = 0; U_SUCCESS(status) && i < count; ++i) {
    const std::string_view name = ucsdet_getName(matches[i], &status);
    const int32_t confidence = ucsdet_getConfidence(matches[i], &status);
    if (name == "Shift_JIS") ratings.sjis = confidence;
    if (name == "EUC-JP") ratings.euc = confidence;
  }
  return ratings;
}
#endif

// Whether `text`, read as Shift_JIS, has more half-width katakana than two-byte characters, as
// EUC-JP's two-byte characters read as Shift_JIS mostly do and Japanese prose never does.
bool MostlyHalfWidthAsShiftJis(std::string_view text) {
  std::size_t half = 0;
  std::size_t full = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b >= 0x81 && b <= 0x9F) || b >= 0xE0) {
      ++full;
      ++i;
    } else if (b >= 0xA1 && b <= 0xDF) {
      ++half;
    }
  }
  return half > full;
}

// Shift_JIS or EUC-JP for a text that is not UTF-8: the one ICU's detector rates higher, among
// those the text is valid in; when it rates them alike, as it does short texts, EUC-JP for a text
// that would be mostly half-width katakana as Shift_JIS. A text valid in neither is taken as
// UTF-8, the likeliest, so that its fault is shown as one of UTF-8.
Detection DoubleByteChoice(std::string_view text, bool whole) {
  const TextEncoding sjis = EncodingOf(Scheme::Cp932);
  const TextEncoding euc = EncodingOf(Scheme::EucJp);
  const bool sjisValid = IsValidIn(sjis, text, !whole);
  const bool eucValid = IsValidIn(euc, text, !whole);
  if (!sjisValid && !eucValid) return {EncodingOf(Scheme::Utf8), "valid in none of the three"};
  if (sjisValid != eucValid) {
    return sjisValid ? Detection{sjis, "valid Shift_JIS, not EUC-JP"}
                     : Detection{euc, "valid EUC-JP, not Shift_JIS"};
  }
  const Ratings ratings = IcuRatings(text);
  if (ratings.sjis != ratings.euc) {
    return {ratings.sjis > ratings.euc ? sjis : euc, "rated higher by ICU's charset detection"};
  }
  if (MostlyHalfWidthAsShiftJis(text)) return {euc, "mostly half-width katakana as Shift_JIS"};
  return {sjis, "Shift_JIS, by default"};
}

}  // namespace

#if defined(_WIN32)
bool IsValidIn(const TextEncoding& encoding, std::string_view sample, bool cut) {
  IconvConverter converter("UTF-32LE", encoding.iconvName);
  if (!converter.ok()) return false;
  // A cut sample may lose up to three bytes of a character at its end.
  for (std::size_t lost = 0; lost <= (cut ? 3 : 0) && lost <= sample.size(); ++lost) {
    std::string out;
    if (converter.Append(sample.substr(0, sample.size() - lost), out) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}
#else
namespace {

// UTF-8 by the vector check, which the tests hold to the C library's decoder. A cut sample may end
// inside a character: its last bytes must then begin one, whichever bytes the cut took away.
bool IsValidUtf8(std::string_view sample, bool cut) {
  const std::size_t bad = FindInvalidUtf8(sample);
  if (bad == std::string_view::npos) return true;
  const std::string_view tail = sample.substr(bad);
  const std::size_t length = code_points::SequenceLength(static_cast<unsigned char>(tail[0]));
  if (!cut || length <= tail.size()) return false;
  // Which second bytes may follow depends on the first: each end of every range is tried.
  for (const char second : {'\x80', '\x8F', '\x90', '\x9F', '\xA0', '\xBF'}) {
    std::string whole(tail);
    while (whole.size() < length) whole += whole.size() == 1 ? second : '\x80';
    if (FindInvalidUtf8(whole) == std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool IsValidIn(const TextEncoding& encoding, std::string_view sample, bool cut) {
  if (encoding.scheme == Scheme::Utf8) return IsValidUtf8(sample, cut);
  IconvConverter converter("UTF-32LE", encoding.iconvName);
  if (!converter.ok()) return false;
  const char* in = sample.data();
  std::size_t left = sample.size();
  while (true) {
    char chunk[1 << 12];
    char* out = chunk;
    std::size_t room = sizeof chunk;
    const IconvConverter::Stop stop = converter.Step(in, left, out, room);
    if (stop == IconvConverter::Stop::Done) return true;
    if (stop == IconvConverter::Stop::Incomplete) return cut;
    if (stop == IconvConverter::Stop::Invalid) return false;
  }
}
#endif

Detection DetectEncoding(std::string_view head, bool whole) {
  head = head.substr(0, kDetectionSize);
  whole = whole && head.size() < kDetectionSize;
  if (StartsWith(head, "\xEF\xBB\xBF")) return {EncodingOf(Scheme::Utf8), "UTF-8 byte-order mark"};
  if (StartsWith(head, "\xFF\xFE"))
    return {EncodingOf(Scheme::Utf16Le), "UTF-16LE byte-order mark"};
  if (StartsWith(head, "\xFE\xFF"))
    return {EncodingOf(Scheme::Utf16Be), "UTF-16BE byte-order mark"};
  if (HasIso2022JpEscapes(head)) return {EncodingOf(Scheme::Iso2022Jp), "ISO-2022-JP escapes"};
  if (!HasHighByte(head)) return {EncodingOf(Scheme::Utf8), "ASCII only"};
  if (IsValidIn(EncodingOf(Scheme::Utf8), head, !whole)) {
    return {EncodingOf(Scheme::Utf8), "valid UTF-8"};
  }
  return DoubleByteChoice(head, whole);
}

std::optional<TextEncoding> LooksLike(std::string_view sample, bool startsInside, Scheme besides) {
  // A line end starts a character in every encoding here but UTF-16.
  const std::size_t lineEnd = startsInside ? sample.find('\n') : std::string_view::npos;
  if (lineEnd != std::string_view::npos && lineEnd + 1 < sample.size()) {
    sample.remove_prefix(lineEnd + 1);
  }
  const bool text = sample.find('\0') == std::string_view::npos;
  if (!text || (!HasHighByte(sample) && !HasIso2022JpEscapes(sample))) return {};
  const Detection detection = DetectEncoding(sample, false);
  const TextEncoding& found = detection.encoding;
  if (found.scheme == besides || !IsValidIn(found, sample, true)) return {};
  return found;
}

}  // namespace textplug::host

// How each encoding's bytes make characters: one reader per encoding, which gives the length and
// the Unicode character of the bytes it is shown, or says that they are unfinished or invalid.
// The decoder's walk is a template over these, so that each costs a few table look-ups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/code_tables.h"
#include "host/iconv_converter.h"
#include "host/stand_ins.h"

namespace textplug::host {

// An escape sequence, which changes how the bytes after it read and is no character itself.
constexpr char32_t kShift = 0xFFFFFFFE;

struct CharRead {
  std::uint32_t length = 0;  // 0: the bytes shown end inside a character
  char32_t c = 0;            // kNoCharacter: the bytes are not valid here
};

constexpr CharRead kUnfinished{0, 0};
constexpr CharRead kInvalid{1, kNoCharacter};

inline std::string DescribeByte(unsigned char b) {
  char text[16];
  std::snprintf(text, sizeof text, "byte 0x%02X", b);
  return text;
}

// UTF-8's well-formed sequences: no overlong forms, no surrogates, nothing past U+10FFFF.
struct Utf8Reader {
  static constexpr bool kModuleGetsOwnBytes = false;
  static constexpr bool kOriginalsAreOwnBytes = true;
  bool AsciiRuns() const { return true; }
  static std::string Describe(const unsigned char* p, std::size_t) { return DescribeByte(*p); }

  static CharRead Read(const unsigned char* p, std::size_t left) {
    const unsigned char b = p[0];
    if (b < 0x80) return {1, b};
    std::uint32_t length = 0;
    unsigned char low = 0x80;  // the bounds of the second byte
    unsigned char high = 0xBF;
    char32_t c = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      c = b & 0x1FU;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      c = b & 0x0FU;
      low = b == 0xE0 ? 0xA0 : low;    // no overlong form
      high = b == 0xED ? 0x9F : high;  // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      c = b & 0x07U;
      low = b == 0xF0 ? 0x90 : low;
      high = b == 0xF4 ? 0x8F : high;  // nothing past U+10FFFF
    } else {
      return kInvalid;
    }
    for (std::uint32_t k = 1; k < length; ++k) {
      if (k >= left) return kUnfinished;
      const bool inRange = k == 1 ? p[1] >= low && p[1] <= high : (p[k] & 0xC0) == 0x80;
      if (!inRange) return kInvalid;
      c = c << 6 | (p[k] & 0x3FU);
    }
    return {length, c};
  }
};

// UTF-16 in either byte order, surrogate pairs whole.
struct Utf16Reader {
  static constexpr bool kModuleGetsOwnBytes = false;
  static constexpr bool kOriginalsAreOwnBytes = true;
  bool bigEndian = false;

  bool AsciiRuns() const { return false; }
  char32_t Unit(const unsigned char* p) const {
    return bigEndian ? static_cast<char32_t>(p[0] << 8 | p[1])
                     : static_cast<char32_t>(p[1] << 8 | p[0]);
  }
  std::string Describe(const unsigned char* p, std::size_t left) const {
    if (left < 2) return DescribeByte(*p);
    char text[24];
    std::snprintf(text, sizeof text, "code unit 0x%04X", static_cast<unsigned>(Unit(p)));
    return text;
  }
  CharRead Read(const unsigned char* p, std::size_t left) const {
    if (left < 2) return kUnfinished;
    const char32_t unit = Unit(p);
    if (unit >= 0xDC00 && unit < 0xE000) return kInvalid;  // a low surrogate on its own
    if (unit < 0xD800 || unit >= 0xE000) return {2, unit};
    if (left < 4) return kUnfinished;
    const char32_t low = Unit(p + 2);
    if (low < 0xDC00 || low >= 0xE000) return kInvalid;
    return {4, 0x10000 + ((unit - 0xD800) << 10 | (low - 0xDC00))};
  }
};

// Code page 932. The module reads these bytes as they are; the reader only checks them.
struct Cp932Reader {
  static constexpr bool kModuleGetsOwnBytes = true;
  static constexpr bool kOriginalsAreOwnBytes = true;
  const CodeTable& table = CodeTable::Cp932();

  bool AsciiRuns() const { return true; }
  static std::string Describe(const unsigned char* p, std::size_t) { return DescribeByte(*p); }
  CharRead Read(const unsigned char* p, std::size_t left) const {
    const unsigned char b = p[0];
    if (!IsCp932Lead(b)) {
      const char32_t c = table.Single(b);
      return c == kNoCharacter ? kInvalid : CharRead{1, c};
    }
    if (left < 2) return kUnfinished;
    const char32_t c = table.Double(b, p[1]);
    return c == kNoCharacter ? kInvalid : CharRead{2, c};
  }
};

// EUC-JP: ASCII, two-byte JIS X 0208, 0x8E and a half-width katakana, 0x8F and JIS X 0212.
struct EucJpReader {
  static constexpr bool kModuleGetsOwnBytes = false;
  static constexpr bool kOriginalsAreOwnBytes = true;
  const CodeTable& table = CodeTable::EucJpWindows();

  bool AsciiRuns() const { return true; }
  static std::string Describe(const unsigned char* p, std::size_t) { return DescribeByte(*p); }
  CharRead Read(const unsigned char* p, std::size_t left) const {
    const unsigned char b = p[0];
    if (b < 0x80) return {1, b};
    if (b != 0x8E && b != 0x8F && (b < 0xA1 || b == 0xFF)) return kInvalid;
    const std::uint32_t length = b == 0x8F ? 3 : 2;
    if (left < length) return kUnfinished;
    const bool trailsValid =
        p[1] >= 0xA1 && p[1] != 0xFF && (length == 2 || (p[2] >= 0xA1 && p[2] != 0xFF));
    if (!trailsValid) return kInvalid;
    const char32_t c = length == 3 ? table.Triple(p[1], p[2]) : table.Double(b, p[1]);
    return c == kNoCharacter ? kInvalid : CharRead{length, c};
  }
};

// ISO-2022-JP: 7-bit bytes whose meaning the last escape sequence sets. Read also takes the
// escape sequences of the neighbouring variants for half-width katakana (ESC ( I) and JIS X 0212
// (ESC $ ( D).
class Iso2022JpReader {
 public:
  static constexpr bool kModuleGetsOwnBytes = false;
  static constexpr bool kOriginalsAreOwnBytes = false;

  bool AsciiRuns() const { return set_ == Set::Ascii; }
  static std::string Describe(const unsigned char* p, std::size_t left);
  CharRead Read(const unsigned char* p, std::size_t left);

 private:
  enum class Set { Ascii, Roman, Kana, Jis0208, Jis0212 };
  CharRead Escape(const unsigned char* p, std::size_t left);
  CharRead DoubleByte(const unsigned char* p, std::size_t left) const;

  Set set_ = Set::Ascii;
  const CodeTable& table_ = CodeTable::EucJp();
};

// Any encoding the C library knows, a character at a time: slow, and for the rare ones.
class IconvReader {
 public:
  static constexpr bool kModuleGetsOwnBytes = false;
  static constexpr bool kOriginalsAreOwnBytes = false;

  explicit IconvReader(const std::string& name) : converter_("UTF-32LE", name) {}
  bool AsciiRuns() const { return false; }
  static std::string Describe(const unsigned char* p, std::size_t) { return DescribeByte(*p); }
  CharRead Read(const unsigned char* p, std::size_t left);

 private:
  IconvConverter converter_;
};

}  // namespace textplug::host

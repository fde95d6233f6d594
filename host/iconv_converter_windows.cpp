// The conversions by the system's MultiByteToWideChar and WideCharToMultiByte, through UTF-16.
// None of these encodings has a shift state, so every call converts whole characters on its own.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/iconv_converter.h"

namespace textplug::host {
namespace {

// Converts text between two encodings by decoding the whole input to UTF-16 and encoding that into
// the target. The constructor resolves both names to code page numbers, and Step and Append then
// each run ToWide followed by FromWide. UTF-16 and UTF-32 are converted by arithmetic here, so
// these three numbers never reach the system calls, which serve the other code pages. Nothing
// carries over between calls, which is why Reset and Finish are empty.
constexpr unsigned kUtf16Le = 1200;
constexpr unsigned kUtf16Be = 1201;
constexpr unsigned kUtf32Le = 12000;

// The code page of an encoding's name as the host spells it; 0 for one this build lacks.
unsigned CodePage(std::string name, bool& transliterate) {
  // Upper-casing comes first so that both the suffix test and the name comparisons ignore case.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  constexpr std::string_view kTranslit = "//TRANSLIT";
  // The strict `>` keeps a bare "//TRANSLIT" from counting as a suffix on an empty name.
  transliterate = name.size() > kTranslit.size() && name.ends_with(kTranslit);
  if (transliterate) name.resize(name.size() - kTranslit.size());
  if (name == "UTF-8") return CP_UTF8;
  if (name == "CP932") return 932;
  if (name == "EUC-JP-MS" || name == "EUC-JP") return 20932;
  if (name == "UTF-16LE" || name == "UTF-16") return kUtf16Le;
  if (name == "UTF-16BE") return kUtf16Be;
  if (name == "UTF-32LE") return kUtf32Le;
  return 0;
}

// `bytes` in code page `cp` as UTF-16; false where they are no valid text.
bool ToWide(unsigned cp, std::string_view bytes, std::wstring& wide) {
  wide.clear();
  if (cp == kUtf16Le || cp == kUtf16Be) {
    if (bytes.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      const unsigned a = static_cast<unsigned char>(bytes[i]);
      const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
      // Bytes 42 30 in little-endian order, or 30 42 in big-endian, both give the unit 0x3042.
      wide += static_cast<wchar_t>(cp == kUtf16Le ? b << 8 | a : a << 8 | b);
    }
    return true;
  }
  if (cp == kUtf32Le) {
    if (bytes.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      char32_t c = 0;
      std::memcpy(&c, bytes.data() + i, 4);
      // Surrogate values are not characters in UTF-32, so they are refused along with values past
      // the last code point.
      if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
      if (c >= 0x10000) {
        // U+1F600 leaves 0xF600 after the subtraction: its top bits, 0x3D, give 0xD83D, and its
        // low ten, 0x200, give 0xDE00.
        wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        wide += static_cast<wchar_t>(c);
      }
    }
    return true;
  }
  // The system call fails on a length of zero, which would make empty text look invalid.
  if (bytes.empty()) return true;
  // With no buffer this call only measures; the flag makes it fail on malformed bytes instead of
  // substituting for them.
  const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(),
                                    static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                             wide.data(), n) == n;
}

void PutUnit(unsigned cp, unsigned unit, std::string& out) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  out += cp == kUtf16Be ? high : low;
  out += cp == kUtf16Be ? low : high;
}

// UTF-16 `wide` into code page `cp`; false for a character it lacks (unless transliterating).
bool FromWide(unsigned cp, std::wstring_view wide, bool transliterate, std::string& out) {
  if (cp == kUtf16Le || cp == kUtf16Be) {
    for (const wchar_t unit : wide) PutUnit(cp, static_cast<unsigned>(unit), out);
    return true;
  }
  if (cp == kUtf32Le) {
    for (std::size_t i = 0; i < wide.size(); ++i) {
      char32_t c = static_cast<char32_t>(wide[i]);
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
        // Joins the pair and steps past its second unit: 0xD83D 0xDE00 becomes 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10 | (static_cast<char32_t>(wide[++i]) - 0xDC00));
      }
      char bytes[4];
      std::memcpy(bytes, &c, 4);
      out.append(bytes, 4);
    }
    return true;
  }
  if (wide.empty()) return true;
  const bool utf8 = cp == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : transliterate ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  // For UTF-8 the system call requires this pointer to be null and fails otherwise.
  BOOL* defaulted = utf8 ? nullptr : &usedDefault;
  const int n = WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, defaulted);
  // The measuring call already reports a substituted character, so a refusal leaves `out`
  // untouched.
  if (n <= 0 || (usedDefault && !transliterate)) return false;
  // The result goes after what `out` already holds, since Append passes its caller's string
  // straight through.
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), out.data() + at, n,
                      nullptr, defaulted);
  return true;
}

}  // namespace

IconvConverter::IconvConverter(const std::string& to, const std::string& from) {
  bool unused = false;
  to_ = CodePage(to, transliterate_);
  // A transliteration suffix on the source name is stripped but has no effect.
  from_ = CodePage(from, unused);
}

IconvConverter::Stop IconvConverter::Step(const char*& in, std::size_t& inLeft, char*& out,
                                          std::size_t& outLeft) {
  std::wstring wide;
  std::string converted;
  if (!ToWide(from_, {in, inLeft}, wide)) return Stop::Invalid;
  if (!FromWide(to_, wide, transliterate_, converted)) return Stop::Invalid;
  // The result is still in a local string, so the caller's pointers and counts are unchanged when
  // it does not fit.
  if (converted.size() > outLeft) return Stop::Full;
  std::memcpy(out, converted.data(), converted.size());
  out += converted.size();
  outLeft -= converted.size();
  in += inLeft;
  inLeft = 0;
  return Stop::Done;
}

std::size_t IconvConverter::Append(std::string_view in, std::string& out) {
  std::wstring wide;
  // Returns 0 on failure and npos when all of `in` was converted.
  if (!ToWide(from_, in, wide) || !FromWide(to_, wide, transliterate_, out)) return 0;
  return std::string_view::npos;
}

void IconvConverter::Reset() {}

void IconvConverter::Finish(std::string&) {}

bool IconvKnows(const std::string& name) {
  bool transliterate = false;
  return CodePage(name, transliterate) != 0;
}

}  // namespace textplug::host

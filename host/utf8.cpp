#include "host/utf8.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cwchar>
#include <string>
#include <vector>

#include "text/char_class.h"

namespace textplug::host {
namespace {

constexpr std::size_t kNoFault = std::string_view::npos;
constexpr char32_t kIdeographicSpace = 0x3000;

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  // iconv_open reports failure as (iconv_t)-1.
  bool ok() const {
    return cd_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  }

  // Converts all of `in` into `out` (or only checks it when `out` is null); returns the offset
  // where conversion stopped on a bad sequence, or kNoFault when all of it converted.
  std::size_t Convert(std::string_view in, std::string* out) {
    if (out != nullptr) out->clear();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    std::array<char, 1 << 16> chunk{};
    while (inLeft > 0) {
      char* outPtr = chunk.data();
      std::size_t outLeft = chunk.size();
      const std::size_t done = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      if (out != nullptr) out->append(chunk.data(), chunk.size() - outLeft);
      if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
        return static_cast<std::size_t>(inPtr - in.data());
      }
    }
    return kNoFault;
  }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence that starts with `lead`, for text already known to be valid.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t CodePoint(const char* p, std::size_t length) {
  const auto byte = [p](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(p[i]));
  };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
             (byte(3) & 0x3F);
  }
}

// The white space that the module rewrites; everything else it keeps as it is.
bool IsWhiteCodePoint(char32_t c) {
  return (c < 0x80 && IsBlankByte(static_cast<unsigned char>(c))) || c == kIdeographicSpace;
}

// Display width by the C library's tables, in a UTF-8 character type whatever the user's locale.
int DisplayWidth(char32_t c) {
  static const bool utf8Locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr ||
                                 std::setlocale(LC_CTYPE, "C.utf8") != nullptr;
  if (!utf8Locale) return 1;
  return wcwidth(static_cast<wchar_t>(c)) == 2 ? 2 : 1;
}

// The module's bytes for one non-white character other than ASCII: its code page 932 form when
// it has one that is not white space itself, or else a stand-in of the same width.
class StandIns {
 public:
  std::string_view For(char32_t c) {
    if (c < cache_.size() && !cache_[c].empty()) return cache_[c];
    std::string bytes;
    const std::u32string one(1, c);
    const std::string_view in(reinterpret_cast<const char*>(one.data()), sizeof(char32_t));
    const bool converted = toCp932_.ok() && toCp932_.Convert(in, &bytes) == kNoFault;
    const bool usable = converted && (bytes.size() == 1 || bytes.size() == 2) &&
                        !(bytes.size() == 1 && IsBlankByte(static_cast<unsigned char>(bytes[0]))) &&
                        !(bytes.size() == 2 && IsWideSpace(bytes.data()));
    if (!usable) bytes = DisplayWidth(c) == 2 ? "\x81\xA0" : "?";
    if (c >= cache_.size()) {
      spare_ = bytes;
      return spare_;
    }
    cache_[c] = bytes;
    return cache_[c];
  }

 private:
  Converter toCp932_{"CP932", "UTF-32LE"};
  std::vector<std::string> cache_ = std::vector<std::string>(0x10000);
  std::string spare_;
};

}  // namespace

std::size_t FindInvalidUtf8(std::string_view text) {
  Converter validator("UTF-32LE", "UTF-8");
  return validator.ok() ? validator.Convert(text, nullptr) : 0;
}

bool EncodeForModule(std::string_view utf8, bool lfToCrLf, Bytes& out) {
  if (!out.Reserve(utf8.size() + (lfToCrLf ? utf8.size() : 0) + 1)) return false;
  static StandIns standIns;  // the host runs one text at a time
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length = SequenceLength(static_cast<unsigned char>(utf8[i]));
    const char32_t c = CodePoint(utf8.data() + i, length);
    bool ok = true;
    if (c == '\n' && lfToCrLf) {
      ok = out.Append("\r\n");
    } else if (c < 0x80) {
      ok = out.Append(utf8.substr(i, 1));
    } else if (c == kIdeographicSpace) {
      ok = out.Append("\x81\x40");
    } else {
      ok = out.Append(standIns.For(c));
    }
    if (!ok) return false;
    i += length;
  }
  return true;
}

bool DecodeFromModule(std::string_view result, std::string_view original, Bytes& out) {
  std::size_t from = 0;  // the next character of the original to look at
  const auto nextNonWhite = [&]() -> std::string_view {
    while (from < original.size()) {
      const std::size_t length = SequenceLength(static_cast<unsigned char>(original[from]));
      const std::string_view c = original.substr(from, length);
      from += length;
      if (!IsWhiteCodePoint(CodePoint(c.data(), length))) return c;
    }
    return {};
  };
  for (std::size_t i = 0; i < result.size();) {
    const auto b = static_cast<unsigned char>(result[i]);
    const std::size_t length = kCp932LeadBytes[b] && i + 1 < result.size() ? 2 : 1;
    bool ok = true;
    if (length == 1 && IsBlankByte(b)) {
      ok = out.Append(result.substr(i, 1));
    } else if (length == 2 && IsWideSpace(result.data() + i)) {
      ok = out.Append("\xE3\x80\x80");
    } else {
      const std::string_view c = nextNonWhite();
      ok = !c.empty() && out.Append(c);
    }
    if (!ok) return false;
    i += length;
  }
  return nextNonWhite().empty();
}

Bytes Cp932ToUtf8(std::string_view cp932) {
  Converter toUtf8("UTF-8", "CP932");
  std::string text;
  if (!toUtf8.ok() || toUtf8.Convert(cp932, &text) != kNoFault) text = cp932;
  Bytes out;
  (void)out.Append(text);
  return out;
}

}  // namespace textplug::host

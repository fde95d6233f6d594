#include "host/utf8.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/words.h"
#include "plugin/textplug.h"

namespace textplug::host {
namespace {

using words::HasByte;
using words::kHighBits;
using words::kLowBits;
using words::Load8;

// White space as the module takes it.
constexpr bool IsBlank(unsigned char b) { return TextplugIsBlankByte(b) != 0; }
constexpr bool IsWideSpace(const char* p) { return TextplugIsWideSpace(p) != 0; }
constexpr bool IsCp932Lead(unsigned char b) { return TextplugIsCp932LeadByte(b) != 0; }

constexpr std::size_t kNoFault = std::string_view::npos;
constexpr char32_t kIdeographicSpace = 0x3000;
constexpr char kIdeographicSpaceUtf8[3] = {'\xE3', '\x80', '\x80'};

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
    char chunk[1 << 12];
    while (inLeft > 0) {
      char* outPtr = chunk;
      std::size_t outLeft = sizeof chunk;
      const std::size_t done = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      if (out != nullptr) out->append(chunk, sizeof chunk - outLeft);
      if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
        return static_cast<std::size_t>(inPtr - in.data());
      }
    }
    return kNoFault;
  }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence that starts with each byte, for text already known to be valid.
constexpr std::array<std::uint8_t, 256> kSequenceLengths = [] {
  std::array<std::uint8_t, 256> lengths{};
  for (std::size_t b = 0; b < 256; ++b) lengths[b] = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return lengths;
}();

std::size_t SequenceLength(unsigned char lead) { return kSequenceLengths[lead]; }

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

// The same where four bytes may be read at `p`, without a branch on the length: the bits of all
// four bytes are put together as if they were one four-byte sequence, and the bits of the bytes
// past the character's own are shifted out.
char32_t CodePointOf4(const char* p, std::size_t length) {
  static constexpr char32_t kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  const auto byte = [p](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(p[i]));
  };
  const char32_t all = (byte(0) & kLeadBits[length]) << 18 | (byte(1) & 0x3F) << 12 |
                       (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
  return all >> (6 * (4 - length));
}

// The white space that the module rewrites; everything else it keeps as it is.
bool IsWhiteCodePoint(char32_t c) {
  return (c < 0x80 && IsBlank(static_cast<unsigned char>(c))) || c == kIdeographicSpace;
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
    std::string& cached = c < kDirect ? direct_[c] : others_[c];
    if (cached.empty()) cached = Find(c);
    return cached;
  }

  // The same bytes packed in a number: the first byte, the second (if any) shifted by 8, and
  // their count shifted by 16. So a character costs one look-up and one two-byte store. ASCII
  // goes as it is here, and the ideographic space as the wide space.
  std::uint32_t Packed(char32_t c) {
    if (c < kDirect && packed_[c] != 0) return packed_[c];
    const std::string_view bytes = For(c);
    const std::uint32_t packed = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) |
                                 (bytes.size() == 2 ? Byte(bytes[1]) << 8 : 0) |
                                 static_cast<std::uint32_t>(bytes.size()) << 16;
    if (c < kDirect) packed_[c] = packed;
    return packed;
  }

 private:
  static constexpr char32_t kDirect = 0x10000;  // the Basic Multilingual Plane, by index

  std::string Find(char32_t c) {
    std::string bytes;
    const std::u32string one(1, c);
    const std::string_view in(reinterpret_cast<const char*>(one.data()), sizeof(char32_t));
    const bool converted = toCp932_.ok() && toCp932_.Convert(in, &bytes) == kNoFault;
    const bool usable = converted && (bytes.size() == 1 || bytes.size() == 2) &&
                        !(bytes.size() == 1 && IsBlank(static_cast<unsigned char>(bytes[0]))) &&
                        !(bytes.size() == 2 && IsWideSpace(bytes.data()));
    if (!usable) bytes = DisplayWidth(c) == 2 ? "\x81\xA0" : "?";
    return bytes;
  }

  static std::uint32_t Byte(char b) { return static_cast<unsigned char>(b); }

  Converter toCp932_{"CP932", "UTF-32LE"};
  std::vector<std::string> direct_ = std::vector<std::string>(kDirect);
  std::vector<std::uint32_t> packed_ = [] {
    std::vector<std::uint32_t> packed(kDirect);
    for (std::uint32_t c = 0; c < 0x80; ++c) packed[c] = c | 1 << 16;
    packed[kIdeographicSpace] = 0x24081;
    return packed;
  }();
  std::unordered_map<char32_t, std::string> others_;
};

StandIns& TheStandIns() {
  static StandIns standIns;  // the host runs one text at a time
  return standIns;
}

// Whether the valid UTF-8 character at `p`, `length` bytes long, is white space: ASCII blank
// bytes and the ideographic space.
bool IsWhiteSequence(const char* p, std::size_t length) {
  return length == 1 ? IsBlank(static_cast<unsigned char>(*p))
                     : length == 3 && p[0] == '\xE3' && p[1] == '\x80' && p[2] == '\x80';
}

// Copies the valid UTF-8 character at `from`, in a text that ends at `end`, to `to` and returns
// its length. Where the text has them, four bytes are moved whatever the length (a character has
// at most four), for the next character to write over what follows it.
std::size_t CopyCharacter(char* to, const char* from, const char* end) {
  const std::size_t length = SequenceLength(static_cast<unsigned char>(*from));
  if (end - from >= 4) {
    std::memcpy(to, from, 4);
  } else {
    for (std::size_t k = 0; k < length; ++k) to[k] = from[k];
  }
  return length;
}

}  // namespace

namespace {

// Eight ASCII bytes at `p` as they are, or with a CR before each LF when `lfToCrLf`; false,
// with nothing moved, when they are not all ASCII.
[[gnu::always_inline]] inline bool EncodeAsciiWord(const char*& p, char*& o, bool lfToCrLf) {
  const std::uint64_t word = Load8(p);
  if ((word & kHighBits) != 0) return false;
  if (!(lfToCrLf && HasByte(word, '\n'))) {
    std::memcpy(o, &word, sizeof word);
    o += 8;
  } else {
    for (int k = 0; k < 8; ++k) {
      if (p[k] == '\n') *o++ = '\r';
      *o++ = p[k];
    }
  }
  p += 8;
  return true;
}

}  // namespace

bool EncodeForModule(std::string_view utf8, bool lfToCrLf, Bytes& out) {
  // Every character takes at most as many bytes for the module as in UTF-8, but for LF, which
  // may take two; the eight bytes after them leave room for eight-byte stores.
  if (!out.Reserve(out.size() + utf8.size() + (lfToCrLf ? utf8.size() : 0) + 1 + 8)) return false;
  StandIns& standIns = TheStandIns();
  char* o = out.data() + out.size();
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  while (p < end) {
    // ASCII, the bulk of most texts, goes eight bytes at a time.
    if (end - p >= 8 && EncodeAsciiWord(p, o, lfToCrLf)) continue;
    // Any other character by one look-up, whatever its length, so that a text that mixes
    // lengths takes no branch on them.
    const std::size_t length = SequenceLength(static_cast<unsigned char>(*p));
    const char32_t c = end - p >= 4 ? CodePointOf4(p, length) : CodePoint(p, length);
    // Two bytes are always stored: a character of two or more bytes has room for its stand-in,
    // and the second byte after ASCII falls in the room after the result, or is overwritten.
    constexpr std::uint32_t kCrLf = '\r' | '\n' << 8 | 2 << 16;
    const std::uint32_t packed = c == '\n' && lfToCrLf ? kCrLf : standIns.Packed(c);
    o[0] = static_cast<char>(packed & 0xFF);
    o[1] = static_cast<char>(packed >> 8 & 0xFF);
    o += packed >> 16;
    p += length;
  }
  out.Resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

namespace {

// The module's result turned back into UTF-8: its white space as it stands (a wide space as
// U+3000), and every other character taken, in order, from the original.
class ResultDecoder {
 public:
  ResultDecoder(std::string_view result, std::string_view original, char* out)
      : r_(result.data()),
        resultEnd_(r_ + result.size()),
        from_(original.data()),
        originalEnd_(from_ + original.size()),
        o_(out) {}

  // Decodes the whole result; false when the original runs out first.
  bool Run() {
    while (r_ < resultEnd_) {
      if (PairAsciiWord() || PairPlainCharacter()) continue;
      if (!PairOne()) return false;
    }
    return true;
  }

  // Moves past the original's white space, to its next character that is not white: runs of
  // empty lines and of spaces eight bytes at a time.
  void SkipWhite() {
    while (originalEnd_ - from_ >= 8 &&
           (Load8(from_) == kLowBits * '\n' || Load8(from_) == kLowBits * ' ')) {
      from_ += 8;
    }
    while (from_ < originalEnd_) {
      const std::size_t length = SequenceLength(static_cast<unsigned char>(*from_));
      if (!IsWhiteSequence(from_, length)) return;
      from_ += length;
    }
  }

  const char* from() const { return from_; }
  const char* originalEnd() const { return originalEnd_; }
  char* out() const { return o_; }

 private:
  // Where the result and the original agree on eight ASCII bytes, their characters pair up as
  // they stand: white bytes with white bytes, the others with themselves.
  bool PairAsciiWord() {
    if (resultEnd_ - r_ < 8 || originalEnd_ - from_ < 8) return false;
    const std::uint64_t word = Load8(r_);
    if ((word & kHighBits) != 0 || word != Load8(from_)) return false;
    std::memcpy(o_, &word, sizeof word);
    o_ += 8;
    r_ += 8;
    from_ += 8;
    return true;
  }

  // Most characters are white space neither in the result nor where the original goes on: such
  // a character pairs with the original's next one by table look-ups alone, with no branch on
  // its length, which a text mixes at random.
  bool PairPlainCharacter() {
    if (resultEnd_ - r_ < 2 || originalEnd_ - from_ < 4) return false;
    const auto b = static_cast<unsigned char>(*r_);
    const auto next = static_cast<unsigned char>(*from_);
    const bool wide = ((b == 0x81) & (r_[1] == '\x40')) |
                      ((next == 0xE3) & (from_[1] == '\x80') & (from_[2] == '\x80'));
    const bool blankHere = IsBlank(b);
    const bool blankThere = IsBlank(next);
    if (blankHere | blankThere | wide) return false;
    const std::size_t n = CopyCharacter(o_, from_, originalEnd_);
    o_ += n;
    from_ += n;
    r_ += IsCp932Lead(b) ? 2 : 1;
    return true;
  }

  // One character of the result, whatever it is; false when the original has no character
  // left for it.
  bool PairOne() {
    const auto b = static_cast<unsigned char>(*r_);
    const std::size_t length = IsCp932Lead(b) && r_ + 1 < resultEnd_ ? 2 : 1;
    if (length == 1 && IsBlank(b)) {
      *o_++ = static_cast<char>(b);
    } else if (length == 2 && IsWideSpace(r_)) {
      std::memcpy(o_, kIdeographicSpaceUtf8, sizeof kIdeographicSpaceUtf8);
      o_ += 3;
    } else {
      SkipWhite();
      if (from_ == originalEnd_) return false;
      const std::size_t n = CopyCharacter(o_, from_, originalEnd_);
      o_ += n;
      from_ += n;
    }
    r_ += length;
    return true;
  }

  const char* r_;  // the next byte of the result
  const char* const resultEnd_;
  const char* from_;  // the next character of the original to look at
  const char* const originalEnd_;
  char* o_;  // where the next byte goes
};

}  // namespace

bool DecodeFromModule(std::string_view result, std::string_view original, Bytes& out,
                      std::size_t* used) {
  // A blank byte stays one byte, a wide space becomes three, and the other characters are the
  // original's own bytes; the eight bytes after them leave room for eight-byte stores.
  if (!out.Reserve(out.size() + 2 * result.size() + original.size() + 1 + 8)) return false;
  ResultDecoder decoder(result, original, out.data() + out.size());
  if (!decoder.Run()) return false;
  out.Resize(static_cast<std::size_t>(decoder.out() - out.data()));
  if (used != nullptr) {
    *used = static_cast<std::size_t>(decoder.from() - original.data());
    return true;
  }
  decoder.SkipWhite();
  return decoder.from() == decoder.originalEnd();
}

void AppendNonWhite(std::string_view text, std::string& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const std::size_t length = SequenceLength(static_cast<unsigned char>(*p));
    if (!IsWhiteSequence(p, length)) out.append(p, length);
    p += length;
  }
}

namespace reference {

// The same conversions a character at a time, as the fast ones must give them.
bool EncodeForModule(std::string_view utf8, bool lfToCrLf, Bytes& out) {
  // Every character takes at most as many bytes for the module as in UTF-8, but for LF, which
  // may take two.
  if (!out.Reserve(out.size() + utf8.size() + (lfToCrLf ? utf8.size() : 0) + 1)) return false;
  StandIns& standIns = TheStandIns();
  char* o = out.data() + out.size();
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  while (p < end) {
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) {  // ASCII, the bulk of most texts, goes as it is
      if (b == '\n' && lfToCrLf) *o++ = '\r';
      *o++ = static_cast<char>(b);
      ++p;
      continue;
    }
    const std::size_t length = SequenceLength(b);
    const char32_t c = CodePoint(p, length);
    const std::string_view bytes = c == kIdeographicSpace ? "\x81\x40" : standIns.For(c);
    std::memcpy(o, bytes.data(), bytes.size());
    o += bytes.size();
    p += length;
  }
  out.Resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

bool DecodeFromModule(std::string_view result, std::string_view original, Bytes& out,
                      std::size_t* used) {
  // A blank byte stays one byte, a wide space becomes three, and the other characters are the
  // original's own bytes.
  if (!out.Reserve(out.size() + 2 * result.size() + original.size() + 1)) return false;
  char* o = out.data() + out.size();
  const char* from = original.data();  // the next character of the original to look at
  const char* const originalEnd = from + original.size();
  const auto nextNonWhite = [&]() -> std::string_view {
    while (from < originalEnd) {
      const std::size_t length = SequenceLength(static_cast<unsigned char>(*from));
      const std::string_view c(from, length);
      from += length;
      if (!IsWhiteCodePoint(CodePoint(c.data(), length))) return c;
    }
    return {};
  };
  for (std::size_t i = 0; i < result.size();) {
    const auto b = static_cast<unsigned char>(result[i]);
    const std::size_t length = IsCp932Lead(b) && i + 1 < result.size() ? 2 : 1;
    if (length == 1 && IsBlank(b)) {
      *o++ = static_cast<char>(b);
    } else if (length == 2 && IsWideSpace(result.data() + i)) {
      std::memcpy(o, kIdeographicSpaceUtf8, sizeof kIdeographicSpaceUtf8);
      o += 3;
    } else {
      const std::string_view c = nextNonWhite();
      if (c.empty()) return false;
      std::memcpy(o, c.data(), c.size());
      o += c.size();
    }
    i += length;
  }
  out.Resize(static_cast<std::size_t>(o - out.data()));
  if (used != nullptr) {
    *used = static_cast<std::size_t>(from - original.data());
    return true;
  }
  return nextNonWhite().empty();
}

}  // namespace reference

Bytes Cp932ToUtf8(std::string_view cp932) {
  Converter toUtf8("UTF-8", "CP932");
  std::string text;
  if (!toUtf8.ok() || toUtf8.Convert(cp932, &text) != kNoFault) text = cp932;
  Bytes out;
  (void)out.Append(text);
  return out;
}

}  // namespace textplug::host

#include "host/restorer.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "host/stand_ins.h"

namespace textplug::host {
namespace {

// How a scheme's characters are laid out: their lengths, which are white space, and the white
// space the module writes, in the scheme's bytes.
struct ByteScheme {
  std::array<std::uint8_t, 256> lengths;
  std::string_view wideSpace;
};

constexpr std::array<std::uint8_t, 256> Utf8Lengths() {
  std::array<std::uint8_t, 256> lengths{};
  for (std::size_t b = 0; b < 256; ++b) lengths[b] = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return lengths;
}

constexpr std::array<std::uint8_t, 256> EucJpLengths() {
  std::array<std::uint8_t, 256> lengths{};
  for (std::size_t b = 0; b < 256; ++b) lengths[b] = b == 0x8F ? 3 : b >= 0x80 ? 2 : 1;
  return lengths;
}

constexpr ByteScheme kUtf8{Utf8Lengths(), "\xE3\x80\x80"};
constexpr ByteScheme kEucJp{EucJpLengths(), "\xA1\xA1"};

// Walks byte-oriented originals (UTF-8, EUC-JP).
struct ByteWalk {
  const ByteScheme& scheme;

  std::size_t Length(const char* p) const { return scheme.lengths[static_cast<unsigned char>(*p)]; }
  bool IsWhite(const char* p, std::size_t length) const {
    const std::string_view wide = scheme.wideSpace;
    return length == 1 ? IsBlank(static_cast<unsigned char>(*p))
                       : length == wide.size() && p[0] == wide[0] && p[1] == wide[1] &&
                             (length == 2 || p[2] == wide[2]);
  }
  static constexpr bool kAscii = true;  // ASCII is one byte of its own
  static void Blank(char b, char*& out) { *out++ = b; }
  void WideSpace(char*& out) const {
    std::memcpy(out, scheme.wideSpace.data(), scheme.wideSpace.size());
    out += scheme.wideSpace.size();
  }
};

// Walks UTF-16 originals.
struct Utf16Walk {
  bool bigEndian;

  unsigned Unit(const char* p) const {
    const unsigned b0 = static_cast<unsigned char>(p[0]);
    const unsigned b1 = static_cast<unsigned char>(p[1]);
    return bigEndian ? b0 << 8 | b1 : b1 << 8 | b0;
  }
  std::size_t Length(const char* p) const {
    const unsigned unit = Unit(p);
    return unit >= 0xD800 && unit < 0xDC00 ? 4 : 2;
  }
  bool IsWhite(const char* p, std::size_t length) const {
    const unsigned unit = Unit(p);
    return length == 2 &&
           ((unit < 0x80 && IsBlank(static_cast<unsigned char>(unit))) || unit == 0x3000);
  }
  static constexpr bool kAscii = false;
  void Put(unsigned unit, char*& out) const {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    *out++ = bigEndian ? high : low;
    *out++ = bigEndian ? low : high;
  }
  void Blank(char b, char*& out) const { Put(static_cast<unsigned char>(b), out); }
  void WideSpace(char*& out) const { Put(0x3000, out); }
};

// The next character of `originals` that is not white space, which is then taken; empty when
// there is none.
template <class Walk>
std::string_view TakeNonWhite(const Walk& walk, Originals& originals) {
  const std::string& bytes = originals.bytes;
  while (originals.next < bytes.size()) {
    const char* p = bytes.data() + originals.next;
    const std::size_t length = walk.Length(p);
    if (originals.next + length > bytes.size()) return {};
    originals.next += length;
    if (!walk.IsWhite(p, length)) return {p, length};
  }
  return {};
}

// Whether the next eight bytes of the result and of the originals are the same ASCII: then their
// characters pair up as they stand, white space with white space and the others with themselves.
bool SameAscii8(const char* result, const char* original) {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::memcpy(&a, result, sizeof a);
  std::memcpy(&b, original, sizeof b);
  return a == b && (a & 0x8080808080808080) == 0;
}

template <class Walk>
bool RestoreWith(const Walk& walk, std::string_view result, Originals& originals,
                 std::string& out) {
  // The result's white space takes at most two bytes for each of its bytes (UTF-16's blanks);
  // its other characters are originals, which are all there is.
  const std::size_t at = out.size();
  out.resize(at + 2 * result.size() + (originals.bytes.size() - originals.next));
  char* o = out.data() + at;
  const std::string& bytes = originals.bytes;
  for (std::size_t i = 0; i < result.size();) {
    if constexpr (Walk::kAscii) {
      if (result.size() - i >= 8 && bytes.size() - originals.next >= 8 &&
          SameAscii8(result.data() + i, bytes.data() + originals.next)) {
        std::memcpy(o, result.data() + i, 8);
        o += 8;
        i += 8;
        originals.next += 8;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(result[i]);
    const std::size_t length = IsCp932Lead(b) && i + 1 < result.size() ? 2 : 1;
    if (length == 1 && IsBlank(b)) {
      walk.Blank(result[i], o);
    } else if (length == 2 && IsModuleWideSpace(result.data() + i)) {
      walk.WideSpace(o);
    } else {
      const std::string_view c = TakeNonWhite(walk, originals);
      if (c.empty()) return false;
      std::memcpy(o, c.data(), c.size());
      o += c.size();
    }
    i += length;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  // What has been taken goes, so that the originals hold only what the module has yet to return.
  originals.bytes.erase(0, originals.next);
  originals.next = 0;
  return true;
}

}  // namespace

bool Restorer::Restore(std::string_view result, Originals& originals, std::string& out) const {
  switch (scheme_) {
    case Scheme::Cp932:
      out += result;
      return true;
    case Scheme::EucJp:
      return RestoreWith(ByteWalk{kEucJp}, result, originals, out);
    case Scheme::Utf16Le:
    case Scheme::Utf16Be:
      return RestoreWith(Utf16Walk{scheme_ == Scheme::Utf16Be}, result, originals, out);
    default:
      return RestoreWith(ByteWalk{kUtf8}, result, originals, out);
  }
}

bool Restorer::AllTaken(Originals& originals) const {
  if (scheme_ == Scheme::Cp932) return true;
  switch (scheme_) {
    case Scheme::EucJp:
      return TakeNonWhite(ByteWalk{kEucJp}, originals).empty();
    case Scheme::Utf16Le:
    case Scheme::Utf16Be:
      return TakeNonWhite(Utf16Walk{scheme_ == Scheme::Utf16Be}, originals).empty();
    default:
      return TakeNonWhite(ByteWalk{kUtf8}, originals).empty();
  }
}

}  // namespace textplug::host

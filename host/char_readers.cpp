/*
 * Decodes text one character at a time, each read giving the bytes used with a character, or a
 * shift, unfinished or invalid marker. The ISO-2022-JP reader keeps the current character set
 * between calls: an escape sequence changes it, and later bytes are looked up by it, so reads must
 * follow the text in order. The other reader leaves decoding to its converter and tells the cases
 * apart by how much input and output that used.
 */
#include "host/char_readers.h"

#include <cstring>

namespace textplug::host {

std::string Iso2022JpReader::Describe(const unsigned char* p, std::size_t left) {
  if (*p != 0x1B) return DescribeByte(*p);
  std::string text = "escape sequence ESC";
  for (std::size_t k = 1; k < left && k < 4 && p[k] >= 0x20 && p[k] < 0x7F; ++k) {
    text += ' ';
    text += static_cast<char>(p[k]);
  }
  return text;
}

CharRead Iso2022JpReader::Escape(const unsigned char* p, std::size_t left) {
  struct Sequence {
    const char* bytes;
    Set set;
    bool announces;  // ESC & @ only announces the 1990 edition of JIS X 0208
  };
  static constexpr Sequence kSequences[] = {
      {"\x1B(B", Set::Ascii, false},    {"\x1B(J", Set::Roman, false},
      {"\x1B(H", Set::Roman, false},    {"\x1B(I", Set::Kana, false},
      {"\x1B$@", Set::Jis0208, false},  {"\x1B$B", Set::Jis0208, false},
      {"\x1B$(D", Set::Jis0212, false}, {"\x1B&@", Set::Jis0208, true},
  };
  for (const Sequence& sequence : kSequences) {
    const std::size_t length = std::strlen(sequence.bytes);
    // Only the bytes at hand are compared, so a sequence cut short by the end counts as
    // unfinished, not invalid: ESC $ ( with left 3 matches the first three bytes of ESC $ ( D.
    const std::size_t shown = left < length ? left : length;
    if (std::memcmp(p, sequence.bytes, shown) != 0) continue;
    if (shown < length) return kUnfinished;
    if (!sequence.announces) set_ = sequence.set;
    return {static_cast<std::uint32_t>(length), kShift};
  }
  return kInvalid;
}

CharRead Iso2022JpReader::DoubleByte(const unsigned char* p, std::size_t left) const {
  if (left < 2) return kUnfinished;
  if (p[1] < 0x21 || p[1] > 0x7E) return kInvalid;
  // The rows of JIS X 0208 and JIS X 0212 are EUC-JP's with the high bits set.
  const auto high = [](unsigned char b) { return static_cast<unsigned char>(b | 0x80); };
  // The lead byte was already limited to 0x21 to 0x7E by Read, so 0x30 0x21 is looked up as 0xB0
  // 0xA1.
  const char32_t c = set_ == Set::Jis0208 ? table_.Double(high(p[0]), high(p[1]))
                                          : table_.Triple(high(p[0]), high(p[1]));
  return c == kNoCharacter ? kInvalid : CharRead{2, c};
}

CharRead Iso2022JpReader::Read(const unsigned char* p, std::size_t left) {
  const unsigned char b = p[0];
  if (b == 0x1B) return Escape(p, left);
  if (b >= 0x80) return kInvalid;
  // Control characters and the space are ASCII in every set.
  if (b <= 0x20 || b == 0x7F || set_ == Set::Ascii) return {1, b};
  switch (set_) {
    case Set::Roman:
      return {1, b == 0x5C ? char32_t{0xA5} : b == 0x7E ? char32_t{0x203E} : b};
    case Set::Kana:
      // Byte 0x21 gives U+FF61 and 0x5F gives U+FF9F, the last halfwidth form.
      return b <= 0x5F ? CharRead{1, 0xFF61 + (b - 0x21U)} : kInvalid;
    default:
      return DoubleByte(p, left);
  }
}

CharRead IconvReader::Read(const unsigned char* p, std::size_t left) {
  const char* in = reinterpret_cast<const char*>(p);
  std::size_t inLeft = left;
  char32_t c = 0;
  char* out = reinterpret_cast<char*>(&c);
  std::size_t outLeft = sizeof c;
  const IconvConverter::Stop stop = converter_.Step(in, inLeft, out, outLeft);
  const auto consumed = static_cast<std::uint32_t>(left - inLeft);
  // There is room for just one char32_t, so a full one settles the read whatever stop says.
  if (outLeft == 0) return {consumed, c};
  // Bytes taken without a character are a shift sequence.
  if (consumed > 0) return {consumed, kShift};
  if (stop == IconvConverter::Stop::Incomplete) return kUnfinished;
  return kInvalid;
}

}  // namespace textplug::host

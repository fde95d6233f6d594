#include "host/stand_ins.h"

#include <unicode/uchar.h>

#include "text/char_class.h"

namespace textplug::host {

int EastAsianWidth(char32_t c) {
  const auto width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

StandIns::StandIns() : direct_(kDirect) {
  for (char32_t c = 0; c < 0x80; ++c) direct_[c] = Pack(static_cast<unsigned char>(c), 0, 1);
  direct_[kIdeographicSpace] = Pack(0x81, 0x40, 2);
}

std::uint32_t StandIns::Find(char32_t c) {
  if (c < kDirect) return direct_[c] = Compute(c);
  const auto known = others_.find(c);
  if (known != others_.end()) return known->second;
  return others_[c] = Compute(c);
}

std::uint32_t StandIns::Compute(char32_t c) {
  const char32_t one[1] = {c};
  const char* in = reinterpret_cast<const char*>(one);
  std::size_t inLeft = sizeof one;
  unsigned char bytes[4] = {};
  char* out = reinterpret_cast<char*>(bytes);
  std::size_t outLeft = sizeof bytes;
  const bool converted =
      toCp932_.ok() && toCp932_.Step(in, inLeft, out, outLeft) == IconvConverter::Stop::Done;
  const std::size_t count = sizeof bytes - outLeft;
  const bool white =
      (count == 1 && IsBlankByte(bytes[0])) || (count == 2 && bytes[0] == 0x81 && bytes[1] == 0x40);
  if (converted && (count == 1 || count == 2) && !white) {
    return Pack(bytes[0], bytes[1], static_cast<unsigned>(count));
  }
  return EastAsianWidth(c) == 2 ? Pack(0x81, 0xA0, 2) : Pack('?', 0, 1);  // a square, a '?'
}

}  // namespace textplug::host

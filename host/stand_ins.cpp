#include "host/stand_ins.h"

#if defined(_WIN32)
#include <algorithm>
#include <array>
#include <utility>
#else
#include <unicode/uchar.h>
#endif

namespace textplug::host {

#if defined(_WIN32)
int EastAsianWidth(char32_t c) {
  // The wide and full-width blocks, without ICU's tables: Hangul Jamo, CJK punctuation, kana
  // and ideographs, Hangul, compatibility forms, full-width forms, emoji, the supplementary
  // ideographs.
  static constexpr std::array<std::pair<char32_t, char32_t>, 14> kWide = {{
      {0x1100, 0x115F},
      {0x2E80, 0x303E},
      {0x3041, 0x33FF},
      {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF},
      {0xAC00, 0xD7A3},
      {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F},
      {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6},
      {0x1F300, 0x1F64F},
      {0x1F900, 0x1F9FF},
      {0x20000, 0x3FFFD},
  }};
  return std::any_of(kWide.begin(), kWide.end(),
                     [c](const auto& range) { return c >= range.first && c <= range.second; })
             ? 2
             : 1;
}
#else
int EastAsianWidth(char32_t c) {
  const auto width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}
#endif

// The white space set here must not be left to Compute: OwnForm refuses white results, so a space
// would become '?' and U+3000 the square.
StandIns::StandIns() : direct_(kDirect) {
  for (char32_t c = 0; c < 0x80; ++c) direct_[c] = Pack(static_cast<unsigned char>(c), 0, 1);
  direct_[kIdeographicSpace] = Pack(0x81, 0x40, 2);
}

// Code points from U+10000 up go in the map, which keeps the direct table at 65,536 entries.
std::uint32_t StandIns::Find(char32_t c) {
  if (c < kDirect) return direct_[c] = Compute(c);
  const auto known = others_.find(c);
  if (known != others_.end()) return known->second;
  return others_[c] = Compute(c);
}

// The square packs to 0x2A081: 0x81, then 0xA0 shifted by 8, then the count 2 shifted by 16.
std::uint32_t StandIns::Compute(char32_t c) {
  std::uint32_t packed = 0;
  if (OwnForm(c, packed)) return packed;
  return EastAsianWidth(c) == 2 ? Pack(0x81, 0xA0, 2) : Pack('?', 0, 1);  // a square, a '?'
}

bool StandIns::HasOwnForm(char32_t c) {
  std::uint32_t packed = 0;
  return OwnForm(c, packed);
}

bool StandIns::OwnForm(char32_t c, std::uint32_t& packed) {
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
      (count == 1 && IsBlank(bytes[0])) || (count == 2 && bytes[0] == 0x81 && bytes[1] == 0x40);
  // A character that converts to a blank is refused, because a blank in the result takes no
  // original character, and those after it would pair with the wrong ones.
  if (!converted || (count != 1 && count != 2) || white) return false;
  packed = Pack(bytes[0], bytes[1], static_cast<unsigned>(count));
  return true;
}

StandIns& SharedStandIns() {
  // One for each thread, as each fills in its table as it goes.
  thread_local StandIns standIns;
  return standIns;
}

}  // namespace textplug::host

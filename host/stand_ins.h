// What the module is given for a character that code page 932 may lack: a stand-in that takes
// as many columns.
//
// The commands only remove, insert or rewrite white space and line ends, and keep every other
// character in order, so a character the module need not understand can go as any character of
// its width, and be taken back from the original text afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/iconv_converter.h"
#include "plugin/textplug.h"

namespace textplug::host {

// White space as the module takes it, and code page 932's lead bytes, by the public header.
constexpr bool IsBlank(unsigned char b) { return TextplugIsBlankByte(b) != 0; }
constexpr bool IsModuleWideSpace(const char* p) { return TextplugIsWideSpace(p) != 0; }
constexpr bool IsCp932Lead(unsigned char b) { return TextplugIsCp932LeadByte(b) != 0; }

constexpr char32_t kIdeographicSpace = 0x3000;

// The white space the module rewrites: the ASCII blanks and the ideographic space.
constexpr bool IsWhiteCodePoint(char32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == kIdeographicSpace;
}

// A stand-in's bytes in a number: the first, the second (if any) shifted by 8, and their count
// shifted by 16.
constexpr std::uint32_t Pack(unsigned char first, unsigned char second, unsigned count) {
  return first | (count == 2 ? unsigned{second} << 8 : 0U) | count << 16;
}

// Display columns by Unicode's East Asian Width: 2 for wide and full-width characters.
int EastAsianWidth(char32_t c);

class StandIns {
 public:
  StandIns();

  // The module's bytes for `c`: its own code page 932 form where that has one that is not white
  // space unless `c` is, else a stand-in of the width of its East Asian Width (two columns for
  // wide and full-width characters, one for the rest).
  std::uint32_t Packed(char32_t c) {
    if (c < kDirect && direct_[c] != 0) return direct_[c];
    return Find(c);
  }

  // Whether code page 932 has `c` as a character of its own, one or two bytes that are no white
  // space.
  bool HasOwnForm(char32_t c);

  // The module's bytes for a cluster of more than one code point, by its first: as Packed, but
  // a space or an ideographic space with combining marks after it is no white space, and goes as
  // a stand-in of its width.
  std::uint32_t PackedCluster(char32_t first) {
    if (!IsWhiteCodePoint(first)) return Packed(first);
    return EastAsianWidth(first) == 2 ? Pack(0x81, 0xA0, 2) : Pack('?', 0, 1);
  }

 private:
  static constexpr char32_t kDirect = 0x10000;  // the Basic Multilingual Plane, by index

  std::uint32_t Find(char32_t c);
  std::uint32_t Compute(char32_t c);
  bool OwnForm(char32_t c, std::uint32_t& packed);

  IconvConverter toCp932_{"CP932", "UTF-32LE"};
  std::vector<std::uint32_t> direct_;
  std::unordered_map<char32_t, std::uint32_t> others_;
};

StandIns& SharedStandIns();  // the calling thread's own

}  // namespace textplug::host

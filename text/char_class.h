// Byte and character classes of code page 932 text.
//
// Classes are table lookups, never the C library's locale-dependent tests: a host's locale must
// not change what a command does to its text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/textplug.h"

namespace textplug {

using ByteTable = std::array<bool, 256>;

// The white-space bytes hosts are told of (plugin/textplug.h): space, tab, LF, VT, FF, CR.
// Bytes 0x80 and above never are.
constexpr ByteTable MakeBlankByteTable() {
  ByteTable table{};
  for (std::size_t b = 0; b < table.size(); ++b) {
    table[b] = TextplugIsBlankByte(static_cast<unsigned char>(b)) != 0;
  }
  return table;
}
inline constexpr ByteTable kBlankBytes = MakeBlankByteTable();

// Lead bytes of code page 932: 0x81-0x9F and 0xE0-0xFC. The one-byte katakana 0xA1-0xDF lie
// between the two ranges and are ordinary one-column characters.
constexpr ByteTable MakeCp932LeadByteTable() {
  ByteTable table{};
  for (std::size_t b = 0; b < table.size(); ++b) {
    table[b] = TextplugIsCp932LeadByte(static_cast<unsigned char>(b)) != 0;
  }
  return table;
}
inline constexpr ByteTable kCp932LeadBytes = MakeCp932LeadByteTable();

static_assert(kBlankBytes[' '] && kBlankBytes['\t'] && kBlankBytes['\r'] && !kBlankBytes[0]);
static_assert(!kBlankBytes[0x85] && !kBlankBytes[0xA0]);
static_assert(kCp932LeadBytes[0x81] && kCp932LeadBytes[0x9F] && kCp932LeadBytes[0xFC]);
static_assert(!kCp932LeadBytes[0x80] && !kCp932LeadBytes[0xA0] && !kCp932LeadBytes[0xDF]);
static_assert(!kCp932LeadBytes[0xFD]);

// The lead bytes of the system's ANSI code page, fixed once when the module is loaded
// (see lead_bytes_*.cpp). Under a single-byte code page it holds no byte at all.
extern const ByteTable kLeadBytes;

// What kind of set kLeadBytes is, for the block scanner: code page 932's, none at all, or another.
// Fixed together with it, in the same file, so that it is never read before it is set.
enum class LeadByteSet { Cp932, None, Other };
extern const LeadByteSet kLeadByteSet;

constexpr LeadByteSet KindOf(const ByteTable& leads) {
  if (leads == kCp932LeadBytes) return LeadByteSet::Cp932;
  return leads == ByteTable{} ? LeadByteSet::None : LeadByteSet::Other;
}

inline bool IsLeadByte(unsigned char b) { return kLeadBytes[b]; }
constexpr bool IsBlankByte(unsigned char b) { return kBlankBytes[b]; }

// The ideographic space of code page 932. Asked only where a two-byte character starts.
constexpr bool IsWideSpace(const char* p) { return TextplugIsWideSpace(p) != 0; }

// Length in bytes of the character that starts at line[i]. A lead byte that is the last byte of
// its line has no second byte to pair with, so it is a one-byte character.
inline std::size_t CharLength(std::string_view line, std::size_t i) {
  return IsLeadByte(static_cast<unsigned char>(line[i])) && i + 1 < line.size() ? 2 : 1;
}

// White space as the trimming and tab commands see it: a blank byte or the wide space.
inline bool IsWhiteChar(const char* p, std::size_t length) {
  return length == 1 ? IsBlankByte(static_cast<unsigned char>(*p)) : IsWideSpace(p);
}

}  // namespace textplug

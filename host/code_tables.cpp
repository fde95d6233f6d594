/*
 * Builds each table by running the possible byte codes through a C library converter to UTF-32 and
 * keeping the character that comes out. A code that is refused, cut short or makes more than one
 * character is kNoCharacter, which the readers report as invalid. Each public getter makes its
 * table on its first call, and later calls share it unchanged.
 */
#include "host/code_tables.h"

#include <string_view>

#include "host/iconv_converter.h"

namespace textplug::host {
namespace {

// The one character `bytes` convert to, or kNoCharacter.
char32_t Convert(IconvConverter& converter, std::string_view bytes) {
  const char* in = bytes.data();
  std::size_t inLeft = bytes.size();
  char32_t out[2] = {};
  char* o = reinterpret_cast<char*>(out);
  std::size_t outLeft = sizeof out;
  const IconvConverter::Stop stop = converter.Step(in, inLeft, o, outLeft);
  // Each code is tried from the initial state, so a refused or unfinished one leaves nothing
  // behind for the next.
  converter.Reset();
  // A code that made two characters would fill all 8 bytes, so exactly 4 must be left.
  if (stop != IconvConverter::Stop::Done || inLeft != 0 || outLeft != sizeof out - 4) {
    return kNoCharacter;
  }
  return out[0];
}

}  // namespace

CodeTable::CodeTable(const std::string& name, unsigned char firstLead, bool triple)
    : single_(256, kNoCharacter), double_(65536, kNoCharacter) {
  IconvConverter converter("UTF-32LE", name);
  // Without a converter every look-up gives kNoCharacter, Triple's too, as triple_ stays empty.
  if (!converter.ok()) return;
  for (unsigned b = 0; b < 256; ++b) {
    const char one[1] = {static_cast<char>(b)};
    single_[b] = Convert(converter, {one, 1});
  }
  for (unsigned lead = firstLead; lead < 256; ++lead) {
    for (unsigned trail = 0x40; trail < 256; ++trail) {
      const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      double_[lead << 8 | trail] = Convert(converter, {two, 2});
    }
  }
  if (!triple) return;
  triple_.assign(std::size_t{94} * 94, kNoCharacter);
  for (unsigned b1 = 0xA1; b1 < 0xFF; ++b1) {
    for (unsigned b2 = 0xA1; b2 < 0xFF; ++b2) {
      const char three[3] = {'\x8F', static_cast<char>(b1), static_cast<char>(b2)};
      // The same index as in Triple: 0xB0 0xA1 goes to 15 * 94 + 0 = 1410.
      triple_[(b1 - 0xA1) * 94 + (b2 - 0xA1)] = Convert(converter, {three, 3});
    }
  }
}

const CodeTable& CodeTable::Cp932() {
  static const CodeTable table("CP932", 0x81, false);
  return table;
}

const CodeTable& CodeTable::EucJpWindows() {
  static const CodeTable table("EUC-JP-MS", 0x8E, true);
  return table;
}

const CodeTable& CodeTable::EucJp() {
  static const CodeTable table("EUC-JP", 0x8E, true);
  return table;
}

}  // namespace textplug::host

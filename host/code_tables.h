// The Unicode characters of the one-, two- and three-byte codes of the double-byte Japanese
// encodings, read from the C library's converters once, so that a text's characters cost a
// look-up each.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace textplug::host {

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

class CodeTable {
 public:
  // Shift_JIS with the Windows extensions; EUC-JP with them; plain EUC-JP, whose two-byte rows
  // are ISO-2022-JP's JIS X 0208 as the C library reads and writes it.
  static const CodeTable& Cp932();
  static const CodeTable& EucJpWindows();
  static const CodeTable& EucJp();

  // kNoCharacter where the bytes are no character.
  char32_t Single(unsigned char b) const { return single_[b]; }
  char32_t Double(unsigned char lead, unsigned char trail) const {
    return double_[std::size_t{lead} << 8 | trail];
  }
  // EUC-JP's 0x8F b1 b2 (JIS X 0212), for b1 and b2 from 0xA1 to 0xFE.
  char32_t Triple(unsigned char b1, unsigned char b2) const {
    const std::size_t row = b1 - std::size_t{0xA1};
    return triple_.empty() ? kNoCharacter : triple_[row * 94 + (b2 - std::size_t{0xA1})];
  }

 private:
  CodeTable(const std::string& name, unsigned char firstLead, bool triple);

  std::vector<char32_t> single_;
  std::vector<char32_t> double_;
  std::vector<char32_t> triple_;
};

}  // namespace textplug::host

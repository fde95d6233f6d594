// Deterministic random texts in code page 932 for the property tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace textplug::testing {

struct TextShape {
  bool onlySpacesAndTabs = false;  // white space limited to space and tab, no two-byte characters
  bool tabs = true;
  bool validCp932 = false;  // every lead byte followed by a valid second byte in its line
};

class TextGenerator {
 public:
  explicit TextGenerator(std::uint32_t seed) : random_(seed) {}

  std::string Text(const TextShape& shape) {
    std::string text;
    const std::size_t pieces = Below(4) == 0 ? Below(400) : Below(40);
    for (std::size_t i = 0; i < pieces; ++i) AppendPiece(text, shape);
    return text;
  }

 private:
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  void AppendPiece(std::string& text, const TextShape& shape) {
    const std::size_t kinds = shape.onlySpacesAndTabs ? 6 : 16;
    switch (Below(kinds)) {
      case 0:
        text += std::string(1 + Below(8), "abcxyz01"[Below(8)]);
        break;
      case 1:
        text += std::string(1 + Below(12), ' ');
        break;
      case 2:
        text += shape.tabs ? std::string(1 + Below(3), '\t') : " ";
        break;
      case 3:
        text += "\r\n";
        break;
      case 4:
        text += std::string(Below(90), 'w');
        break;
      case 5:
        text += "q";
        break;
      case 6:
        text += "\x81\x40";
        break;  // wide space
      case 7:
        text += "\x82\xA0\x88\x9F";
        break;  // two-byte letters
      case 8:
        text += "\xB1\xDF";
        break;  // one-byte katakana
      case 9:
        text += "\r\n\r\n\r\n";
        break;
      case 10:
        text += shape.validCp932 ? "\x93\xFA" : "\x81";
        break;  // a lone lead byte
      case 11:
        text += shape.validCp932 ? "\x83\x41" : "\xE0\r\n";
        break;
      case 12:
        text += "\x0B\x0C";
        break;
      case 13:
        text += shape.validCp932 ? "\xE3\x80" : "\x81\t";
        break;
      case 14:
        text += "\r";
        break;  // a lone CR, or a final one
      default:
        text += "\n";
        break;
    }
  }

  std::mt19937 random_;
};

}  // namespace textplug::testing

// A text walked as the commands see it, for checking their results: its lines, its characters,
// and a line's columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/char_class.h"
#include "text/columns.h"
#include "text/scanner.h"

namespace textplug::testing {

// The lines of `text`, line ends left out. They view `text`, which must outlive them.
inline std::vector<std::string_view> Lines(const std::string& text) {
  std::vector<std::string_view> lines;
  ScanCursor cursor(text.c_str());
  std::string_view line;
  while (NextLine(cursor, line)) lines.push_back(line);
  return lines;
}

// The characters of a text in order, line ends left out; only those that are not white space
// when asked.
inline std::vector<std::string> Characters(const std::string& text, bool nonWhiteOnly = false) {
  std::vector<std::string> characters;
  for (const std::string_view line : Lines(text)) {
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t length = CharLength(line, i);
      if (!nonWhiteOnly || !IsWhiteChar(line.data() + i, length)) {
        characters.emplace_back(line.substr(i, length));
      }
      i += length;
    }
  }
  return characters;
}

// The column a line ends in.
inline std::size_t Columns(std::string_view line) {
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t length = CharLength(line, i);
    column = length == 1 && line[i] == '\t' ? NextTabStop(column) : column + length;
    i += length;
  }
  return column;
}

}  // namespace textplug::testing

// Reading a text line by line.
//
// Only CR LF ends a line, and so does a CR that is the text's last byte. Any other CR, like a
// lone LF, is an ordinary byte of its line. Lines are views into the host's text: nothing is
// copied and no line is too long.
#pragma once

#include <cstddef>
#include <string_view>

namespace textplug {

// Where scanning of one text has got to, from the start of the next line to the text's NUL.
struct ScanCursor {
  const char* next;
  const char* end;

  explicit ScanCursor(const char* text);
};

// Takes the next line, without its line end, into `line`; false when the text has no more lines.
// An empty text has no line; a text that ends with a line end has no empty line after it.
bool NextLine(ScanCursor& cursor, std::string_view& line);

}  // namespace textplug

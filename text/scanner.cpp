/*
 * Measures the text once, then finds each line by searching for a CR from where the last call
 * stopped.
 */
#include "text/scanner.h"

#include <cstring>

namespace textplug {

ScanCursor::ScanCursor(const char* text) : next(text), end(text + std::strlen(text)) {}

bool NextLine(ScanCursor& cursor, std::string_view& line) {
  const char* start = cursor.next;
  if (start == cursor.end) return false;
  const char* search = start;
  while (true) {
    const auto* cr = static_cast<const char*>(
        std::memchr(search, '\r', static_cast<std::size_t>(cursor.end - search)));
    if (cr == nullptr) {
      line = std::string_view(start, static_cast<std::size_t>(cursor.end - start));
      cursor.next = cursor.end;
      return true;
    }
    // In "a\rb\r\n" the CR at offset 1 fails this test and the one at 3 passes: the line is 3
    // bytes, and `next` moves to offset 5.
    if (cr + 1 == cursor.end || cr[1] == '\n') {
      line = std::string_view(start, static_cast<std::size_t>(cr - start));
      cursor.next = cr + 1 == cursor.end ? cursor.end : cr + 2;
      return true;
    }
    search = cr + 1;  // a lone CR belongs to its line
  }
}

}  // namespace textplug

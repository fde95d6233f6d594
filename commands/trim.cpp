// The commands that remove white space or empty lines, each line on its own.
#include <string_view>

#include "commands/commands.h"
#include "text/char_class.h"
#include "text/result.h"
#include "text/scanner.h"

namespace textplug::reference {

void DeleteLeadingSpace(char* result, const char* input) {
  ResultWriter out(result);
  ScanCursor cursor(input);
  std::string_view line;
  while (NextLine(cursor, line)) {
    std::size_t i = 0;
    while (i < line.size()) {
      const std::size_t length = CharLength(line, i);
      if (!IsWhiteChar(line.data() + i, length)) break;
      i += length;
    }
    AppendText(out, line.substr(i));
    AppendLineEnd(out);
  }
  out.Terminate();
}

void DeleteTrailingSpace(char* result, const char* input) {
  ResultWriter out(result);
  ScanCursor cursor(input);
  std::string_view line;
  while (NextLine(cursor, line)) {
    // Walk forward: 0x40 and the blank bytes can be second bytes of a two-byte character, so a
    // backward scan cannot tell where the trailing run starts.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t length = CharLength(line, i);
      i += length;
      if (!IsWhiteChar(line.data() + i - length, length)) kept = i;
    }
    AppendText(out, line.substr(0, kept));
    AppendLineEnd(out);
  }
  out.Terminate();
}

void DeleteBlanks(char* result, const char* input) {
  ResultWriter out(result);
  ScanCursor cursor(input);
  std::string_view line;
  while (NextLine(cursor, line)) {
    // Only the space and the wide space go; tabs and the other blank bytes stay.
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t length = CharLength(line, i);
      const char* c = line.data() + i;
      const bool blank = length == 1 ? *c == ' ' : IsWideSpace(c);
      if (!blank) AppendText(out, std::string_view(c, length));
      i += length;
    }
    AppendLineEnd(out);
  }
  out.Terminate();
}

void SqueezeEmptyLines(char* result, const char* input) {
  ResultWriter out(result);
  ScanCursor cursor(input);
  std::string_view line;
  bool afterEmptyLine = false;
  while (NextLine(cursor, line)) {
    // A line of blanks is not empty: only a line of no bytes at all joins a run.
    if (line.empty() && afterEmptyLine) continue;
    AppendText(out, line);
    AppendLineEnd(out);
    afterEmptyLine = line.empty();
  }
  out.Terminate();
}

}  // namespace textplug::reference

// The commands that remove white space or empty lines, each line on its own.
#include <string_view>

#include "commands/commands.h"
#include "text/block_scan.h"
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

// The same commands a block at a time: the text is copied in long runs, and only the bytes that
// can matter (line ends, blanks, the second byte of a wide space) are looked at one by one.
namespace textplug {
namespace {

bool IsWideSpaceAt(const char* p) {
  return IsLeadByte(0x81) && IsWideSpace(p);  // under a single-byte code page there is none
}

// Past the white space at the start of a line; stops at the line's end.
const char* SkipLeadingWhite(const char* p) {
  while (true) {
    const auto b = static_cast<unsigned char>(*p);
    if (b == '\r' && LineEndLength(p) > 0) return p;
    if (IsBlankByte(b)) {
      ++p;
    } else if (IsWideSpaceAt(p)) {
      p += 2;
    } else {
      return p;
    }
  }
}

// Where the white space at the end of the line [lineStart, end) begins. Scanned backward over
// bytes that can be white space, then the leftmost is checked: it may be the second byte of a
// two-byte character, and then it is no white space (nor is the '@' after a lone 0x81).
const char* TrailingWhiteStart(const char* lineStart, const char* end) {
  const char* t = end;
  while (t > lineStart) {
    if (IsBlankByte(static_cast<unsigned char>(t[-1]))) {
      --t;
    } else if (t - 2 >= lineStart && IsWideSpaceAt(t - 2)) {
      t -= 2;
    } else {
      break;
    }
  }
  if (t < end && IsSecondByte(lineStart, t)) t += IsBlankByte(static_cast<unsigned char>(*t)) ? 1 : 2;
  return t;
}

}  // namespace

// Both trimming commands copy lazily: most lines have nothing to trim, and only a line that has
// breaks the run of bytes copied in one go.

void DeleteLeadingSpace(char* result, const char* input) {
  ResultWriter out(result);
  const char* lineStart = input;
  const char* copyFrom = SkipLeadingWhite(input);
  const char* p = copyFrom;
  SpecialScanner<'\r'> scan(input);
  while (true) {
    const char* q = scan.Next(p);
    if (*q == '\0') {
      AppendRange(out, copyFrom, q);
      if (q > lineStart) AppendLineEnd(out);
      break;
    }
    const std::size_t lineEnd = LineEndLength(q);
    p = q + 1;
    if (lineEnd == 0) continue;  // a lone CR: an ordinary byte inside the line
    lineStart = p = q + lineEnd;
    const char* kept = SkipLeadingWhite(lineStart);
    if (lineEnd == 1 || kept != lineStart) {
      AppendRange(out, copyFrom, q);
      AppendLineEnd(out);
      copyFrom = p = kept;
    }
  }
  out.Terminate();
}

void DeleteTrailingSpace(char* result, const char* input) {
  ResultWriter out(result);
  const char* copyFrom = input;
  const char* lineStart = input;
  const char* p = input;
  SpecialScanner<'\r'> scan(input);
  while (true) {
    const char* q = scan.Next(p);
    const std::size_t lineEnd = *q == '\0' ? 0 : LineEndLength(q);
    p = q + 1;
    if (*q == '\r' && lineEnd == 0) continue;  // a lone CR belongs to its line
    const char* kept = TrailingWhiteStart(lineStart, q);
    if (*q == '\0') {
      AppendRange(out, copyFrom, kept);
      if (q > lineStart) AppendLineEnd(out);
      break;
    }
    if (kept != q || lineEnd == 1) {
      AppendRange(out, copyFrom, kept);
      AppendLineEnd(out);
      copyFrom = q + lineEnd;
    }
    lineStart = p = q + lineEnd;
  }
  out.Terminate();
}

void DeleteBlanks(char* result, const char* input) {
  ResultWriter out(result);
  const char* lineStart = input;
  const char* p = input;
  SpecialScanner<' ', '@', '\r'> scan(input);
  while (true) {
    const char* q = scan.Next(p);
    AppendRange(out, p, q);
    p = q + 1;
    switch (*q) {
      case '\0':
        if (q > lineStart) AppendLineEnd(out);
        out.Terminate();
        return;
      case '\r':
        if (const std::size_t lineEnd = LineEndLength(q); lineEnd > 0) {
          AppendLineEnd(out);
          lineStart = p = q + lineEnd;
        } else {
          AppendByte(out, '\r');
        }
        break;
      case ' ':
        if (IsSecondByte(lineStart, q)) AppendByte(out, ' ');
        break;
      default:  // '@': the second byte of a wide space, or an ordinary character
        if (q > lineStart && IsWideSpaceAt(q - 1) && !IsSecondByte(lineStart, q - 1)) {
          --out.end;  // the wide space's first byte is already out
        } else {
          AppendByte(out, '@');
        }
        break;
    }
  }
}

void SqueezeEmptyLines(char* result, const char* input) {
  ResultWriter out(result);
  const char* copyFrom = input;  // copied lazily: only a dropped line breaks the run
  const char* lineStart = input;
  const char* p = input;
  bool afterEmptyLine = false;
  SpecialScanner<'\r'> scan(input);
  while (true) {
    const char* q = scan.Next(p);
    if (*q == '\0') {
      AppendRange(out, copyFrom, q);
      if (q > lineStart) AppendLineEnd(out);
      break;
    }
    const std::size_t lineEnd = LineEndLength(q);
    p = q + 1;
    if (lineEnd == 0) continue;
    const bool empty = q == lineStart;
    if (empty && afterEmptyLine) {
      AppendRange(out, copyFrom, q);
      copyFrom = q + lineEnd;
    } else if (lineEnd == 1) {  // a final CR ends its line with CR LF
      AppendRange(out, copyFrom, q);
      AppendLineEnd(out);
      copyFrom = q + 1;
    }
    afterEmptyLine = empty;
    lineStart = p = q + lineEnd;
  }
  out.Terminate();
}

}  // namespace textplug

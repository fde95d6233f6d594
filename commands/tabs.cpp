// The two tab commands: tabs to spaces, and white space to tabs.
#include <cstring>
#include <string_view>

#include "commands/commands.h"
#include "text/block_scan.h"
#include "text/char_class.h"
#include "text/columns.h"
#include "text/result.h"
#include "text/scanner.h"

namespace textplug::reference {

void ExpandTabs(char* result, const char* input) {
  ResultWriter out(result);
  ScanCursor cursor(input);
  std::string_view line;
  while (NextLine(cursor, line)) {
    // Every byte written is one column wide, so the bytes written are the column.
    char* lineStart = out.end;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t length = CharLength(line, i);
      if (length == 1 && line[i] == '\t') {
        const auto column = static_cast<std::size_t>(out.end - lineStart);
        const std::size_t spaces = NextTabStop(column) - column;
        std::memset(out.end, ' ', spaces);
        out.end += spaces;
      } else {
        AppendText(out, line.substr(i, length));
      }
      i += length;
    }
    AppendLineEnd(out);
  }
  out.Terminate();
}

std::size_t RewriteRun(char* out, std::size_t start, std::size_t runCol, std::size_t endCol) {
  // The tab stops that the run reaches: every multiple of TabWidth from runCol to endCol.
  std::size_t tabs = 0;
  for (std::size_t stop = TabWidth * (runCol / TabWidth); stop <= endCol; stop += TabWidth) {
    if (stop >= runCol) ++tabs;
  }
  // Spaces fill from the last stop reached, or from the run's start when it reaches none.
  std::size_t spaces = 0;
  if (tabs == 0) {
    spaces = endCol - runCol + 1;
  } else if (runCol % TabWidth > 0) {
    spaces = endCol - runCol + runCol % TabWidth - TabWidth * tabs;
  } else {
    spaces = endCol - runCol + TabWidth - TabWidth * tabs;
  }
  std::memset(out + start, '\t', tabs);
  std::memset(out + start + tabs, ' ', spaces);
  return start + tabs + spaces;
}

void CompressTabs(char* result, const char* input) {
  ResultWriter out(result);
  ScanCursor cursor(input);
  std::string_view line;
  constexpr std::size_t kNoRun = static_cast<std::size_t>(-1);
  while (NextLine(cursor, line)) {
    // The line is built in place at the end of the result: a rewritten run is never longer than
    // the run, so it only ever overwrites the run's own bytes.
    char* lineOut = out.end;
    std::size_t n = 0;
    std::size_t column = 0;
    std::size_t runOut = kNoRun;
    std::size_t runCol = 1;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t length = CharLength(line, i);
      const char* c = line.data() + i;
      const bool white = IsWhiteChar(c, length);
      if (white && runOut == kNoRun) {
        runOut = n;
        runCol = column + 1;
      } else if (!white && runOut != kNoRun) {
        n = RewriteRun(lineOut, runOut, runCol, column);
        runOut = kNoRun;
      }
      std::memcpy(lineOut + n, c, length);
      n += length;
      column = length == 1 && *c == '\t' ? NextTabStop(column) : column + length;
      i += length;
    }
    if (runOut != kNoRun) n = RewriteRun(lineOut, runOut, runCol, column);
    out.end = lineOut + n;
    AppendLineEnd(out);
  }
  out.Terminate();
}

}  // namespace textplug::reference

// The same commands a block at a time: between tabs and line ends the text is copied in long
// runs, since every byte there is one column wide.
namespace textplug {

void ExpandTabs(char* result, const char* input) {
  ResultWriter out(result);
  const char* lineStart = input;
  char* lineOut = out.end;
  const char* p = input;
  SpecialScanner<'\t', '\r'> scan(input);
  while (true) {
    const char* q = scan.Next(p);
    AppendRange(out, p, q);
    p = q + 1;
    if (*q == '\0') {
      if (q > lineStart) AppendLineEnd(out);
      break;
    }
    if (*q == '\r') {
      if (const std::size_t lineEnd = LineEndLength(q); lineEnd > 0) {
        AppendLineEnd(out);
        lineStart = p = q + lineEnd;
        lineOut = out.end;
      } else {
        AppendByte(out, '\r');
      }
    } else if (IsSecondByte(lineStart, q)) {
      AppendByte(out, '\t');  // the second byte of a two-byte character, not a tab
    } else {
      const auto column = static_cast<std::size_t>(out.end - lineOut);
      const std::size_t spaces = NextTabStop(column) - column;
      std::memset(out.end, ' ', spaces);
      out.end += spaces;
    }
  }
  out.Terminate();
}

void CompressTabs(char* result, const char* input) {
  ResultWriter out(result);
  const char* lineStart = input;
  std::size_t tabColumns = 0;  // the columns that the line's tabs so far add beyond one each
  const char* p = input;
  SpecialScanner<' ', '\t', '\n', '\v', '\f', '\r', '@'> scan(input);
  while (true) {
    const char* q = scan.Next(p);
    const char* run = q;  // where a white-space run starts, if one does
    if (*q == '\0') {
      AppendRange(out, p, q);
      if (q > lineStart) AppendLineEnd(out);
      break;
    }
    if (*q == '\r' && LineEndLength(q) > 0) {
      AppendRange(out, p, q);
      AppendLineEnd(out);
      lineStart = p = q + LineEndLength(q);
      tabColumns = 0;
      continue;
    }
    if (*q == '@') {
      run = q - 1;
      if (q == lineStart || !IsLeadByte(0x81) || !IsWideSpace(run) ||
          IsSecondByte(lineStart, run)) {
        AppendRange(out, p, q + 1);  // an ordinary '@'
        p = q + 1;
        continue;
      }
    } else if (IsSecondByte(lineStart, q)) {
      AppendRange(out, p, q + 1);  // the second byte of a two-byte character
      p = q + 1;
      continue;
    }
    AppendRange(out, p, run);
    // Measure the run: its columns, and whether it is anything but spaces.
    const std::size_t startColumn = static_cast<std::size_t>(run - lineStart) + tabColumns;
    std::size_t column = startColumn;
    bool onlySpaces = true;
    const char* x = run;
    while (true) {
      const auto b = static_cast<unsigned char>(*x);
      if (b == '\r' && LineEndLength(x) > 0) break;
      if (IsBlankByte(b)) {
        column = b == '\t' ? NextTabStop(column) : column + 1;
        onlySpaces = onlySpaces && b == ' ';
        ++x;
      } else if (IsLeadByte(b) && IsWideSpace(x)) {
        column += 2;
        onlySpaces = false;
        x += 2;
      } else {
        break;
      }
    }
    tabColumns += (column - startColumn) - static_cast<std::size_t>(x - run);
    // A run of spaces that reaches no tab stop would be rewritten as itself.
    const bool reachesStop = column / TabWidth > startColumn / TabWidth;
    if (onlySpaces && !reachesStop) {
      AppendRange(out, run, x);
    } else {
      out.end += reference::RewriteRun(out.end, 0, startColumn + 1, column);
    }
    p = x;
  }
  out.Terminate();
}

}  // namespace textplug

// The two tab commands: tabs to spaces, and white space to tabs.
#include <cstring>
#include <string_view>

#include "commands/commands.h"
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

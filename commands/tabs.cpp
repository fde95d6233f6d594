// The two tab commands: tabs to spaces, and white space to tabs.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "commands/commands.h"
#include "text/blocks.h"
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
  BlockReader reader(input);
  Block block{};
  const char* from = input;       // the next byte to copy
  const char* lineStart = input;  // where the current line starts in the input
  std::size_t lineExtra = 0;      // the bytes that the line's tabs so far add beyond one each
  // Where the last line in the bits `ends` of the block starts, if it starts later than the line
  // known so far (a new line also resets the extra bytes).
  const auto followLineEnds = [&](std::uint64_t ends) {
    if (ends == 0) return;
    const char* cr = block.at + (63 - __builtin_clzll(ends));
    lineStart = cr + (cr[1] == '\n' ? 2 : 1);
    lineExtra = 0;
  };
  // The result has room for 6 bytes per input byte: the 8-byte write of a tab's spaces, which
  // may reach past them, stays inside it.
  while (reader.Next(block)) {
    const char* blockEnd = block.last ? block.end : block.at + kBlockSize;
    std::uint64_t tabs = block.tab;
    while (tabs != 0) {
      // A run of tabs: the first reaches the next stop, every other one a whole stop further.
      const auto first = static_cast<std::size_t>(__builtin_ctzll(tabs));
      const std::uint64_t after = ~tabs & BitsFrom(first);
      const std::size_t count =
          (after == 0 ? 64 : static_cast<std::size_t>(__builtin_ctzll(after))) - first;
      const char* at = block.at + first;
      const auto fromBit = static_cast<std::size_t>(std::max(from, block.at) - block.at);
      followLineEnds(block.lineEnd & ((std::uint64_t{1} << first) - 1) & BitsFrom(fromBit));
      AppendRange(out, from, at);
      const std::size_t column = static_cast<std::size_t>(at - lineStart) + lineExtra;
      const std::size_t spaces = NextTabStop(column) - column + TabWidth * (count - 1);
      if (spaces <= 8) {
        AppendSpaces(out, spaces);
      } else {
        std::memset(out.end, ' ', spaces);
        out.end += spaces;
      }
      lineExtra += spaces - count;
      from = at + count;
      tabs &= ~(BitsFrom(first) & ~BitsFrom(first + count));
    }
    followLineEnds(block.lineEnd &
                   BitsFrom(static_cast<std::size_t>(std::max(from, block.at) - block.at)));
    AppendRange(out, from, blockEnd);
    from = blockEnd;
  }
  EndLastLine(out, input, block.end, true);
  out.Terminate();
}

namespace {

// Whether the eight bytes at `p` are all `b`. They are read only when they lie in one aligned
// block, which then belongs to the text up to its NUL: safe even past the NUL, though the address
// sanitizer would object.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
bool AllEight(const char* p, char b) {
  if (BlockOffset(p) > kBlockSize - 8) return false;
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  return word == 0x0101010101010101ULL * static_cast<unsigned char>(b);
}

}  // namespace

void CompressTabs(char* result, const char* input) {
  ResultWriter out(result);
  BlockReader reader(input);
  Block block{};
  const char* copyFrom = input;  // copied lazily: only a run that changes breaks the copy
  const char* lineStart = input;
  std::size_t tabColumns = 0;  // the columns that the line's tabs so far add beyond one each
  std::uint64_t whiteCarry = 0;
  while (reader.Next(block)) {
    const std::uint64_t runStarts = block.white & ~(block.white << 1 | whiteCarry);
    whiteCarry = block.white >> 63;
    for (std::uint64_t events = runStarts | block.lineEnd; events != 0; events &= events - 1) {
      const char* run = block.at + __builtin_ctzll(events);
      if (*run == '\r' && LineEndLength(run) > 0) {
        lineStart = run + LineEndLength(run);
        tabColumns = 0;
        continue;
      }
      // Measure the run: its columns, and whether it already is tabs then spaces.
      const std::size_t startColumn = static_cast<std::size_t>(run - lineStart) + tabColumns;
      std::size_t column = startColumn;
      std::size_t leadingTabs = 0;
      std::size_t trailingSpaces = 0;
      bool tabsThenSpaces = true;
      const char* x = run;
      while (true) {
        // Long runs of only tabs or only spaces go eight bytes at a time.
        if (trailingSpaces == 0 && AllEight(x, '\t')) {
          column = NextTabStop(column) + TabWidth * 7;
          leadingTabs += 8;
          x += 8;
          continue;
        }
        if (AllEight(x, ' ')) {
          column += 8;
          trailingSpaces += 8;
          x += 8;
          continue;
        }
        const auto b = static_cast<unsigned char>(*x);
        if (b == '\r' && LineEndLength(x) > 0) break;
        if (IsBlankByte(b)) {
          column = b == '\t' ? NextTabStop(column) : column + 1;
          if (b == '\t' && trailingSpaces == 0) {
            ++leadingTabs;
          } else if (b == ' ') {
            ++trailingSpaces;
          } else {
            tabsThenSpaces = false;
          }
          ++x;
        } else if (IsLeadByte(b) && IsWideSpace(x)) {
          column += 2;
          tabsThenSpaces = false;
          x += 2;
        } else {
          break;
        }
      }
      tabColumns += (column - startColumn) - static_cast<std::size_t>(x - run);
      // The rewrite: a tab to each stop the run reaches, then spaces from the last one.
      const std::size_t tabs = column / TabWidth - startColumn / TabWidth;
      const std::size_t spaces = tabs > 0 ? column % TabWidth : column - startColumn;
      if (tabsThenSpaces && leadingTabs == tabs && trailingSpaces == spaces) continue;
      AppendRange(out, copyFrom, run);
      out.end += reference::RewriteRun(out.end, 0, startColumn + 1, column);
      copyFrom = x;
    }
  }
  AppendRange(out, copyFrom, block.end);
  EndLastLine(out, input, block.end, true);
  out.Terminate();
}

}  // namespace textplug

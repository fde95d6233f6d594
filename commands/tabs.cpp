// The two tab commands: tabs to spaces, and white space to tabs.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "commands/commands.h"
#include "text/bit_scan.h"
#include "text/blocks.h"
#include "text/char_class.h"
#include "text/columns.h"
#include "text/compact.h"
#include "text/kernels.h"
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

// The same commands a block at a time. Expansion copies the text between tab runs in long moves,
// since every byte there is one column wide; compression finds which white bytes become tabs,
// spaces or nothing as bit masks, for a whole block at once.
namespace textplug {
namespace {

// The position of the last of `bits` in its block, or -64 when there is none: without a branch,
// since whether a line starts before a run of tabs is a toss-up.
std::ptrdiff_t LastBit(std::uint64_t bits) {
  return 63 - __builtin_clzll(bits | 1) - 64 * static_cast<std::ptrdiff_t>(bits == 0);
}

// The position of the last of `bits` at or below position `at`, or -64 when there is none.
std::ptrdiff_t LastBitUpTo(std::uint64_t bits, std::ptrdiff_t at) {
#if defined(__i386__)
  // On 32-bit x86 in halves, each with a mask of its own: GCC made the 64-bit mask in a vector
  // register and loaded the bits there whole, a load that waited for the stores of their halves.
  const auto n = static_cast<unsigned>(at);
  const std::uint32_t lowMask = n >= 31 ? ~std::uint32_t{0} : (std::uint32_t{2} << n) - 1;
  const std::uint32_t highMask = n >= 32 ? (std::uint32_t{2} << (n & 31)) - 1 : 0;
  const std::uint32_t high = static_cast<std::uint32_t>(bits >> 32) & highMask;
  const std::uint32_t low = static_cast<std::uint32_t>(bits) & lowMask;
  return high != 0 ? 63 - __builtin_clz(high) : 31 - __builtin_clz(low | 1) - 64 * (low == 0);
#else
  return LastBit(bits & ((std::uint64_t{2} << at) - 1));
#endif
}

}  // namespace

struct ExpandTabsLoop {
  // A run of tabs: its first tab, how many, and the spaces they become.
  struct TabRun {
    std::ptrdiff_t first;
    std::size_t count;
    std::size_t spaces;
  };

  // The lowest run of `tabs`, in `block`; `anchor` is as in Run: it is moved past the run.
  [[gnu::always_inline]] static inline TabRun NextTabRun(const Block& block, std::uint64_t tabs,
                                                         std::ptrdiff_t& anchor) {
    // The first tab reaches the next stop, every other one a whole stop further.
    const auto first = static_cast<std::ptrdiff_t>(TrailingZeros(tabs));
    const auto count = static_cast<std::size_t>(TrailingZeros(~(tabs >> first)));
    // The run starts after its anchor: the line's start, if it is later than the last anchor.
    anchor = std::max(anchor, LastBitUpTo(block.lineStart, first));
    const std::size_t spaces =
        TabWidth * count - kColumnPhase[static_cast<std::size_t>(first - anchor)];
    anchor = first + static_cast<std::ptrdiff_t>(count);
    return {first, count, spaces};
  }

  template <BlockKernels Kernels>
  static void Run(char* result, const char* input) {
    ResultWriter out(result);
    BlockReader<Kernels> reader(input);
    Block block{};
    const char* from = input;  // the next byte to copy
    // A byte of the current line in a column that is a multiple of 6 (its start, or the byte after
    // a tab), as a position in the block: one before the block stands for itself modulo 6.
    auto anchor = static_cast<std::ptrdiff_t>(BlockOffset(input));
    reader.Next(block);  // a text has at least the block with its NUL
    while (true) {
      // The next block is read before this one is written, so that the two overlap.
      Block next{};
      const bool more = !block.last && reader.Next(next);
      const char* blockEnd = block.last ? block.end : block.at + kBlockSize;
      // The result has room for 6 bytes per byte of the text up to the end of this block, of
      // which 6 per byte up to `from` at most are used. A block writes at most 6 bytes a byte,
      // so when room for that and a 64-byte move is left, every piece may be moved 64 bytes at
      // a time.
      const char* roomEnd =
          result + 6 * static_cast<std::size_t>(block.at + kBlockSize - input) + 3;
      if (!block.last && out.end + 7 * kBlockSize <= roomEnd) {
        for (std::uint64_t tabs = block.tab; tabs != 0; tabs &= tabs + (tabs & (0 - tabs))) {
          const TabRun run = NextTabRun(block, tabs, anchor);
          const char* at = block.at + run.first;
          Kernels::Move64(out.end, from);
          out.end += at - from;
          // Only a run of more than ten tabs fills more than 64 bytes.
          if (run.spaces <= kBlockSize) [[likely]] {
            Kernels::Fill64(out.end, ' ');
          } else {
            Kernels::FillExact(out.end, ' ', run.spaces);
          }
          out.end += run.spaces;
          from = at + run.count;
        }
        Kernels::Move64(out.end, from);
      } else {
        for (std::uint64_t tabs = block.tab; tabs != 0; tabs &= tabs + (tabs & (0 - tabs))) {
          const TabRun run = NextTabRun(block, tabs, anchor);
          const char* at = block.at + run.first;
          Kernels::CopyExact(out.end, from, static_cast<std::size_t>(at - from));
          out.end += at - from;
          Kernels::FillExact(out.end, ' ', run.spaces);
          out.end += run.spaces;
          from = at + run.count;
        }
        Kernels::CopyExact(out.end, from, static_cast<std::size_t>(blockEnd - from));
      }
      out.end += blockEnd - from;
      from = blockEnd;
      // Into the next block's positions, as one of -6 to -1 with the same remainder.
      anchor = std::max(anchor, LastBit(block.lineStart));
      anchor = (anchor - 64 + 72) % static_cast<std::ptrdiff_t>(TabWidth) -
               static_cast<std::ptrdiff_t>(TabWidth);
      if (!more) break;
      block = next;
    }
    EndLastLine(out, input, block.end, true);
    out.Terminate();
  }
};

void ExpandTabs(char* result, const char* input) { RunFastest<ExpandTabsLoop>(result, input); }

namespace {

// Columns start again at `restarts` (line starts, and the bytes after tabs, which end on a stop);
// `phase` is the column modulo 6 of the block's first byte. The column modulo 6 of the next
// block's first byte.
std::size_t NextPhase(std::uint64_t restarts, std::size_t phase) {
  const std::size_t sinceRestart =
      restarts == 0 ? 64 + phase : static_cast<std::size_t>(__builtin_clzll(restarts)) + 1;
  return kColumnPhase[sinceRestart];
}

}  // namespace

// Every white byte that ends on a tab stop becomes a tab, the loose white bytes before it in its
// run go, and the rest of the run becomes spaces. A block is written out at once; when the next
// block shows that a run at its end reaches a stop after all, those bytes are taken back.
struct CompressTabsLoop {
  // The bytes of `block` that end on a stop: its tabs, and the other white bytes that do.
  // `tabCarry` and `phase` come from the block before, and are left for the next.
  template <BlockKernels Kernels>
  static std::uint64_t Stops(const Block& block, std::uint64_t& tabCarry, std::size_t& phase) {
    const std::uint64_t afterTabs = block.tab << 1 | tabCarry;
    tabCarry = block.tab >> 63;
    const std::uint64_t restarts = (block.lineStart | afterTabs) & ~block.tab;
    const std::uint64_t ends = Kernels::StopEnds(restarts, phase);
    phase = NextPhase(restarts, phase);
    return block.tab | (block.white & ends);
  }

  template <BlockKernels Kernels>
  static void Run(char* result, const char* input) {
    ResultWriter out(result);
    BlockReader<Kernels> reader(input);
    std::uint64_t tabCarry = 0;
    std::size_t phase = 0;
    std::size_t openRun = 0;  // the loose bytes that end what is out, which a stop may cover
    Block block{};
    reader.Next(block);  // a text has at least the block with its NUL
    std::uint64_t stops = Stops<Kernels>(block, tabCarry, phase);
    while (true) {
      // The next block is read, and its stops found, before this one is written: the two
      // overlap, which keeps the processor busy while the text comes in from memory.
      Block next{};
      const bool more = !block.last && reader.Next(next);
      const std::uint64_t nextStops = more ? Stops<Kernels>(next, tabCarry, phase) : 0;
      const std::uint64_t loose = block.white & ~stops;
      // Of the loose bytes, those that a stop follows within the same run go, since the tab at
      // that stop covers their columns; a run is shorter than 6 bytes without a stop, so only
      // the one at the block's top may go on into the next block.
      const std::uint64_t covered = Kernels::RunsBefore(loose, stops);
      out.end -= openRun & (std::size_t{0} - static_cast<std::size_t>((stops | covered) & 1));
      const std::uint64_t keep = ~covered;
      const std::uint64_t toTab = stops & ~block.tab;
      const std::uint64_t toSpace = loose & ~block.space & keep;
      // A whole block, whose text goes on after it, may be written 64 bytes at a time.
      out.end += more && block.text == ~std::uint64_t{0}
                     ? Kernels::Rewrite(block.at, keep, toTab, toSpace, out.end)
                     : Kernels::RewriteLast(block.at, keep & block.text, toTab, toSpace, out.end);
      const std::uint64_t topRun = ~(~std::uint64_t{0} >> __builtin_clzll(~loose | 1));
      openRun = static_cast<std::size_t>(__builtin_popcountll(topRun));
      if (!more) break;
      block = next;
      stops = nextStops;
    }
    EndLastLine(out, input, block.end, true);
    out.Terminate();
  }
};

void CompressTabs(char* result, const char* input) { RunFastest<CompressTabsLoop>(result, input); }

}  // namespace textplug

// The commands that remove white space or empty lines, each line on its own.
#include <string_view>

#include "commands/commands.h"
#include "text/blocks.h"
#include "text/char_class.h"
#include "text/compact.h"
#include "text/kernels.h"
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

// The same commands 64 bytes at a time: each block's bytes to delete are found as a bit mask
// (see text/blocks.h), and the rest of the block is written out in one go.
namespace textplug {
namespace {

std::uint64_t Bit(std::size_t i) { return std::uint64_t{1} << i; }

// Writes the block's bytes that `keep` selects. Only a whole block of text before the NUL may be
// written with a 64-byte store: the result is then sure to have that much room.
template <BlockKernels Kernels>
void Emit(ResultWriter& out, const Block& block, std::uint64_t keep) {
  const bool whole = !block.last && block.text == ~std::uint64_t{0};
  out.end += whole ? Kernels::Compact(block.at, keep, out.end)
                   : Kernels::CompactLast(block.at, keep & block.text, out.end);
}

// The frame of the commands that only delete bytes: each block's kept bytes, as `keepOf(out,
// block)` tells them, are written out, and the last line gets its line end.
template <BlockKernels Kernels, class KeepOf>
void KeepBytes(char* result, const char* input, KeepOf keepOf) {
  ResultWriter out(result);
  BlockReader<Kernels> reader(input);
  Block block{};
  while (reader.Next(block)) Emit<Kernels>(out, block, keepOf(out, block));
  EndLastLine(out, input, block.end, true);
  out.Terminate();
}

}  // namespace

struct DeleteLeadingSpaceLoop {
  template <BlockKernels Kernels>
  static void Run(char* result, const char* input) {
    // A run of white space that starts a line is deleted: adding a line's first bit to the white
    // bits carries through exactly that run.
    std::uint64_t runCarry = 0;
    KeepBytes<Kernels>(result, input, [&](ResultWriter&, const Block& block) {
      std::uint64_t sum = 0;
      const bool over1 = __builtin_add_overflow(block.white, block.lineStart & block.white, &sum);
      const bool over2 = __builtin_add_overflow(sum, runCarry, &sum);
      runCarry = over1 || over2 ? 1 : 0;
      return ~(block.white & ~sum);
    });
  }
};

void DeleteLeadingSpace(char* result, const char* input) {
  RunFastest<DeleteLeadingSpaceLoop>(result, input);
}

struct DeleteTrailingSpaceLoop {
  template <BlockKernels Kernels>
  static void Run(char* result, const char* input) {
    std::size_t pendingRun = 0;  // white bytes at the end of what is out, since the last other byte
    KeepBytes<Kernels>(result, input, [&](ResultWriter& out, const Block& block) {
      std::uint64_t ends = block.lineEnd;
      if (block.last) ends |= Bit(static_cast<std::size_t>(block.end - block.at));  // the last line
      // The run of white space right before each line end goes.
      const std::uint64_t drop = Kernels::RunsBefore(block.white, ends);
      // The first line end's run may have begun in an earlier block, when it reaches the block's
      // first byte or the line end is that byte: take back what is out of it. Worked out without
      // a branch, since whether a block has a line end at all is a toss-up.
      const std::size_t takeBack =
          pendingRun & (std::size_t{0} - static_cast<std::size_t>((drop | ends) & 1));
      out.end -= takeBack;
      pendingRun -= takeBack;
      const std::uint64_t other = ~block.white;
      pendingRun = other == 0 ? pendingRun + 64 : static_cast<std::size_t>(__builtin_clzll(other));
      return ~drop;
    });
  }
};

void DeleteTrailingSpace(char* result, const char* input) {
  RunFastest<DeleteTrailingSpaceLoop>(result, input);
}

struct DeleteBlanksLoop {
  template <BlockKernels Kernels>
  static void Run(char* result, const char* input) {
    KeepBytes<Kernels>(result, input, [](ResultWriter&, const Block& block) {
      return ~(block.space | block.wideSpace);
    });
  }
};

void DeleteBlanks(char* result, const char* input) { RunFastest<DeleteBlanksLoop>(result, input); }

struct SqueezeEmptyLinesLoop {
  template <BlockKernels Kernels>
  static void Run(char* result, const char* input) {
    ResultWriter out(result);
    BlockReader<Kernels> reader(input);
    Block block{};
    // An empty line ends where it starts: its line end is a line's first byte.
    std::uint64_t emptyCarry = 0;  // empty lines whose line end is in the last two bytes before
    std::uint64_t dropCarry = 0;   // the LF of a dropped line end, where it falls in the next block
    bool keptFinalCr = true;
    while (reader.Next(block)) {
      const std::uint64_t emptyEnds = block.lineEnd & block.lineStart;
      // An empty line right after an empty line goes, line end and all.
      const std::uint64_t dropped = emptyEnds & (emptyEnds << 2 | emptyCarry);
      emptyCarry = emptyEnds >> 62;
      const std::uint64_t drops = dropped | dropped << 1 | dropCarry;
      if (drops == 0 && !block.last && block.text == ~std::uint64_t{0}) {
        // Most blocks drop nothing, so the branch is foreseen, and they go out as they are.
        Kernels::Move64(out.end, block.at);
        out.end += 64;
      } else {
        Emit<Kernels>(out, block, ~drops);
      }
      if (block.last && block.end > input && block.end[-1] == '\r') {
        keptFinalCr = block.end > block.at
                          ? (dropped & Bit(static_cast<std::size_t>(block.end - 1 - block.at))) == 0
                          : dropCarry == 0;
      }
      dropCarry = dropped >> 63;
    }
    EndLastLine(out, input, block.end, keptFinalCr);
    out.Terminate();
  }
};

void SqueezeEmptyLines(char* result, const char* input) {
  RunFastest<SqueezeEmptyLinesLoop>(result, input);
}

}  // namespace textplug

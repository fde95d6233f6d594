// Folding: the characters of all lines run on as one stream, broken into lines of at most
// FoldWidth columns wherever the next character would not fit.
#include <cstring>
#include <string_view>

#include "commands/commands.h"
#include "text/blocks.h"
#include "text/char_class.h"
#include "text/columns.h"
#include "text/compact.h"
#include "text/kernels.h"
#include "text/result.h"
#include "text/scanner.h"

namespace textplug::reference {
namespace {

// The output line being filled. It is the unterminated end of the result itself, so placing a
// character writes it once, straight into the host's buffer.
struct FoldState {
  ResultWriter& out;
  std::size_t pendingBytes = 0;
  std::size_t pendingCols = 0;
  // The last byte placed is a lead byte that ended its input line, so it must stay the last byte
  // of its output line: followed by anything at all it would read back as a two-byte character.
  bool endsInLoneLead = false;
};

void Flush(FoldState& state) {
  AppendLineEnd(state.out);
  state.pendingBytes = 0;
  state.pendingCols = 0;
  state.endsInLoneLead = false;
}

// Whether the next piece would join the pending line's last byte into another character or a
// line end when the result is read back.
bool WouldJoin(const FoldState& state, const char* piece) {
  if (state.endsInLoneLead) return true;
  return state.pendingBytes > 0 && state.out.end[-1] == '\r' && piece[0] == '\n';
}

// Places one character of `nbytes` bytes that occupies `width` columns (a tab is measured here,
// from the pending line's column).
void FoldPut(FoldState& state, const char* piece, std::size_t nbytes, std::size_t width) {
  const bool tab = nbytes == 1 && *piece == '\t';
  if (tab) width = NextTabStop(state.pendingCols) - state.pendingCols;
  if (state.pendingCols + width > FoldWidth || WouldJoin(state, piece)) {
    Flush(state);
    if (tab) width = TabWidth;  // at the start of the new line a tab takes a whole stop
  }
  AppendText(state.out, std::string_view(piece, nbytes));
  state.pendingBytes += nbytes;
  state.pendingCols += width;
}

}  // namespace

void FoldLines(char* result, const char* input) {
  ResultWriter out(result);
  FoldState state{out};
  ScanCursor cursor(input);
  std::string_view line;
  while (NextLine(cursor, line)) {
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t length = CharLength(line, i);
      FoldPut(state, line.data() + i, length, length);
      state.endsInLoneLead =
          length == 1 && i + 1 == line.size() && IsLeadByte(static_cast<unsigned char>(line[i]));
      i += length;
    }
  }
  if (state.pendingBytes > 0) Flush(state);
  out.Terminate();
}

}  // namespace textplug::reference

// The same command 64 bytes at a time: between tabs and line ends every byte is one column, so a
// line is filled by copying up to 70 bytes at once, backing off one byte when the cut would fall
// on the second byte of a two-byte character (which the block's masks tell). Most blocks have
// their line ends compacted away first (FoldStream); a block where a piece could join the pending
// line's last byte goes from line end to line end instead.
namespace textplug {
namespace {

struct BlockFold {
  ResultWriter& out;
  char* lineOut;                // where the pending line starts in the result
  std::size_t pendingCols = 0;  // the pending line's columns
  bool endsInLoneLead = false;

  void Flush() {
    AppendLineEnd(out);
    lineOut = out.end;
    pendingCols = 0;
    endsInLoneLead = false;
  }

  // Flushes first when the piece starting with `first` would join the pending line's last byte.
  void BreakBeforeJoining(char first) {
    if (endsInLoneLead || (out.end > lineOut && out.end[-1] == '\r' && first == '\n')) Flush();
  }

  // Places the one-column bytes [p, q) of `block` (p may be the byte before the block, a lead
  // byte held back from it), which start and end on character boundaries.
  template <class Kernels>
  void PlaceRun(const Block& block, const char* p, const char* q) {
    if (p == q) return;
    BreakBeforeJoining(*p);
    while (true) {
      const auto room = FoldWidth - pendingCols;
      if (static_cast<std::size_t>(q - p) <= room) {
        Kernels::CopyExact(out.end, p, static_cast<std::size_t>(q - p));
        out.end += q - p;
        pendingCols += static_cast<std::size_t>(q - p);
        return;
      }
      const char* cut = p + room;
      if (cut >= block.at && (block.trail >> (cut - block.at) & 1) != 0) --cut;
      Kernels::CopyExact(out.end, p, static_cast<std::size_t>(cut - p));
      out.end += cut - p;
      p = cut;
      Flush();
    }
  }

  // Places the one-column bytes [p, q) of `stage`, where a cut must not fall on a byte in
  // `trail`. The stage has 64 bytes to read after each byte, and the result room for each write.
  template <class Kernels>
  void PlaceStaged(const char* stage, std::size_t p, std::size_t q, std::uint64_t trail) {
    while (true) {
      const std::size_t room = FoldWidth - pendingCols;
      Kernels::Move64(out.end, stage + p);
      if (q - p <= room) {
        out.end += q - p;
        pendingCols += q - p;
        return;
      }
      std::size_t cut = p + room;
      if ((trail >> cut & 1) != 0) --cut;
      out.end += cut - p;
      p = cut;
      Flush();
    }
  }

  // Places `count` tabs: as many as reach a stop within 70 columns on each line (the first to
  // the next stop, each other one a stop further), 11 on a line of their own.
  template <class Kernels>
  void PlaceTabs(std::size_t count) {
    BreakBeforeJoining('\t');
    while (true) {
      const std::size_t firstStop = NextTabStop(pendingCols);
      const std::size_t fit = firstStop > FoldWidth ? 0 : 1 + (FoldWidth - firstStop) / TabWidth;
      const std::size_t placed = fit < count ? fit : count;
      Kernels::FillExact(out.end, '\t', placed);
      out.end += placed;
      if (placed > 0) pendingCols = firstStop + TabWidth * (placed - 1);
      count -= placed;
      if (count == 0) return;
      Flush();
    }
  }
};

// Folds a whole block at once: its line ends are taken out first, so that only tab runs and
// line breaks stop the copy. Only for a block before the last, where no piece can join the
// pending line's last byte, and with the result's room for 192 more bytes; `from` is the
// block's first byte to place, or a lead byte held back before it.
template <class Kernels>
void FoldStream(BlockFold& fold, const Block& block, const char*& from) {
  ResultWriter& out = fold.out;
  if (from < block.at) {
    // The held-back lead byte and its second byte, the block's first, go as one character.
    if (fold.pendingCols + 2 > FoldWidth) fold.Flush();
    out.end[0] = from[0];
    out.end[1] = from[1];
    out.end += 2;
    fold.pendingCols += 2;
    from = block.at + 1;
  }
  const std::uint64_t keep =
      block.text & ~block.lineEndByte & BitsFrom(static_cast<std::size_t>(from - block.at));
  alignas(64) char stage[64 + 64];
  const std::size_t n = Kernels::Compact(block.at, keep, stage);
  const std::uint64_t trail = Kernels::CompactBits(block.trail, keep);
  std::uint64_t tabs = Kernels::CompactBits(block.tab, keep);
  // A lead byte whose second byte opens the next block is held back to move with it.
  const std::size_t end = n - (block.trailAfter ? 1 : 0);
  std::size_t p = 0;
  while (tabs != 0) {
    const auto first = static_cast<std::size_t>(__builtin_ctzll(tabs));
    const std::size_t count = RunLength(tabs, first);
    fold.PlaceStaged<Kernels>(stage, p, first, trail);
    const std::size_t colsAfter = NextTabStop(fold.pendingCols) + TabWidth * (count - 1);
    if (colsAfter <= FoldWidth) {
      Fill16(out.end, '\t');
      out.end += count;
      fold.pendingCols = colsAfter;
    } else {
      fold.PlaceTabs<Kernels>(count);
    }
    p = first + count;
    tabs &= ~BitsFrom(first) | BitsFrom(first + count);
  }
  fold.PlaceStaged<Kernels>(stage, p, end, trail);
  // The next byte to place: the held-back lead byte, or the next block's first byte, or the one
  // after it when that is the LF of a line end.
  const bool lfNext = (block.lineEnd >> 63) != 0 && block.at[kBlockSize] == '\n';
  from = block.at + kBlockSize - (block.trailAfter ? 1 : 0) + (lfNext ? 1 : 0);
}

}  // namespace

struct FoldLinesLoop {
  template <class Kernels>
  static void Run(char* result, const char* input) {
    ResultWriter out(result);
    BlockFold fold{out, out.end};
    BlockReader<Kernels> reader(input);
    Block block{};
    const char* from = input;  // the next byte to place
    while (reader.Next(block)) {
      // The result has room for what the text up to this block's end may fold into; what is out
      // so far is at most what the text up to `from` may fold into. Wide moves go where that
      // leaves room for them, which is nearly always, and outside the last block.
      const auto known = static_cast<std::size_t>(block.at + kBlockSize - input);
      const char* roomEnd = result + known + 2 * ((known + 10) / 11) + 1;
      const bool wide = !block.last;
      // Most blocks go as a stream. The others are those where a piece could join the pending
      // line's last byte: a CR before a line end, or a lead byte standing alone before one.
      const std::uint64_t loneLeads =
          (block.leadStart & block.lineEnd >> 1) | (block.leadStartBefore ? block.lineEnd & 1 : 0);
      const std::uint64_t crBeforeEnds = block.cr << 1 & block.lineEnd;
      const bool pendingCr = out.end > fold.lineOut && out.end[-1] == '\r';
      if (wide && out.end + 192 <= roomEnd && (loneLeads | crBeforeEnds) == 0 && !pendingCr &&
          !fold.endsInLoneLead) {
        FoldStream<Kernels>(fold, block, from);
        continue;
      }
      // Whether a piece that starts at `p` fits the pending line as it is and may go wide.
      const auto plain = [&](const char* p, std::size_t cols) {
        const char last = out.end > fold.lineOut ? out.end[-1] : '\0';
        return wide && out.end + 64 + 16 <= roomEnd && cols <= FoldWidth && !fold.endsInLoneLead &&
               !(last == '\r' && *p == '\n');
      };
      for (std::uint64_t events = block.tab | block.lineEnd; events != 0; events &= events - 1) {
        const auto bit = static_cast<std::size_t>(__builtin_ctzll(events));
        const char* at = block.at + bit;
        const bool tab = (block.tab >> bit & 1) != 0;
        const std::size_t count = tab ? RunLength(block.tab, bit) : 0;
        // Most pieces fit: the text up to the event, then its tabs, or nothing for a line end.
        const std::size_t cols = fold.pendingCols + static_cast<std::size_t>(at - from);
        const std::size_t colsAfter = tab ? NextTabStop(cols) + TabWidth * (count - 1) : cols;
        if (plain(from, colsAfter)) {
          Kernels::Move64(out.end, from);
          out.end += at - from;
          Fill16(out.end, '\t');
          out.end += count;
          fold.pendingCols = colsAfter;
        } else {
          fold.PlaceRun<Kernels>(block, from, at);
          if (tab) fold.PlaceTabs<Kernels>(count);
        }
        events &= ~(BitsFrom(bit + 1) & ~BitsFrom(bit + count));  // the loop clears `bit` itself
        // After a line end, which is dropped, a lead byte standing alone before it must end its
        // line too.
        const bool loneLeadBefore =
            ((block.leadStart << 1 | (block.leadStartBefore ? 1 : 0)) >> bit & 1) != 0;
        fold.endsInLoneLead = fold.endsInLoneLead || (!tab && loneLeadBefore && at > input);
        from = tab ? at + count : at + (at[1] == '\n' ? 2 : 1);
      }
      if (block.last) {
        fold.PlaceRun<Kernels>(block, from, block.end);
        break;
      }
      // A lead byte whose second byte opens the next block is held back to move with it.
      const char* blockEnd = block.at + kBlockSize - (block.trailAfter ? 1 : 0);
      if (from < blockEnd) {
        const std::size_t cols = fold.pendingCols + static_cast<std::size_t>(blockEnd - from);
        // The piece is 65 bytes long when a lead byte was held back and no event broke the block.
        if (plain(from, cols) && blockEnd - from <= 64) {
          Kernels::Move64(out.end, from);
          out.end += blockEnd - from;
          fold.pendingCols = cols;
        } else {
          fold.PlaceRun<Kernels>(block, from, blockEnd);
        }
        from = blockEnd;
      }
    }
    if (out.end > fold.lineOut) fold.Flush();
    out.Terminate();
  }
};

void FoldLines(char* result, const char* input) { RunFastest<FoldLinesLoop>(result, input); }

}  // namespace textplug

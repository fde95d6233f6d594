// Folding: the characters of all lines run on as one stream, broken into lines of at most
// FoldWidth columns wherever the next character would not fit.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "commands/commands.h"
#include "commands/fold_line_end.h"
#include "commands/fold_stream.h"
#include "plugin/textplug.h"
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

// The same command in two stages. The first takes the line ends out of the text, 64 bytes at a
// time, into a stream of the bytes to place, with one bit per stream byte in masks of second
// bytes, of tabs and forced breaks, and of forced breaks alone. The second breaks the stream into
// lines. Between tabs every byte is one column, so a line is found from the masks alone. The
// stream is filled and broken a batch of a few kilobytes at a time, in two buffers: the lines of
// one are written after the next is gathered, or, when lines are found without a branch, a line
// between two of its blocks, so that the two stages overlap.
//
// With AVX2 or AVX-512, each tab of a batch first gets a row of the places where a line that
// reaches it ends, one for each stretch of six columns it may reach the tab in, worked out from
// the next tab's row, last tab first (TabRows). A line is then found with no branch: from its
// first tab, or from its 70 bytes when it holds none (RowsLineEnd). With SSE2 or plain code, and
// in a batch with a forced break or dense in tabs (SuitsTabRows), a line is found run of tabs by
// run of tabs (NearRunsLineEnd, RunsLineEnd).
namespace textplug {
namespace fold {
namespace {

// A line with its line end: at most FoldWidth bytes (a character takes at least as many columns as
// it has bytes) and CR LF.
constexpr std::size_t kLineWithEnd = FoldWidth + 2;
// A line is copied as 64 bytes and the 8 that end its longest length.
constexpr std::size_t kLineTailAt = FoldWidth - 8;
static_assert(kLineTailAt <= 64);

// Writes the line that starts at stream byte `s`, which ends where `lineEnd` finds, and returns
// the first byte of the next. It is built into its loops, as GatherBlock is, since it runs once a
// line.
template <BlockKernels Kernels, class LineEnd>
[[gnu::always_inline]] inline std::size_t WriteLine(const Stream& stream, std::size_t s,
                                                    std::size_t end, const LineEnd& lineEnd,
                                                    ResultWriter& out, const char* roomEnd) {
  const std::size_t e = lineEnd(stream, s, end);
  const char* from = stream.bytes + s;
  if (out.end + kLineWithEnd <= roomEnd) {
    // Two stores cover the longest line; what they write past a shorter one is overwritten by
    // what follows.
    Kernels::Move64(out.end, from);
    std::memcpy(out.end + kLineTailAt, from + kLineTailAt, 8);
  } else {
    Kernels::CopyExact(out.end, from, e - s);
  }
  out.end += e - s;
  AppendLineEnd(out);
  return e;
}

// One batch's step: writes the lines of stream `a` from byte `s` on while stream `b`, which
// starts with the end of `a`, is gathered, a line between two blocks when the line finder allows.
// Returns the first byte of `a` not written.
template <BlockKernels Kernels, class LineEnd>
std::size_t WriteWhileGathering(const Stream& a, std::size_t s, const LineEnd& lineEnd,
                                ResultWriter& out, const char* roomEnd,
                                BlockReader<Kernels>& reader, Block& block, Stream& b,
                                StreamCarry& carry, bool& more) {
  const std::size_t end = a.size;
  std::size_t at = b.size;
  more = true;
  while (LineEnd::kBetweenBlocks && at < kStreamBatch && s + FoldWidth < end) {
    if (!(more = GatherBlock<Kernels>(reader, block, b, at, carry))) break;
    s = WriteLine<Kernels>(a, s, end, lineEnd, out, roomEnd);
  }
  b.size = at;
  if (more) more = GatherBatch<Kernels>(reader, block, b, carry);
  while (s + FoldWidth < end) s = WriteLine<Kernels>(a, s, end, lineEnd, out, roomEnd);
  return s;
}

// The tab rows for AVX2 and AVX-512; none for other kernels, or when there is no memory for them.
template <BlockKernels Kernels>
std::unique_ptr<TabRows> NewTabRows() {
  if constexpr (HasTabRows<Kernels>) {
    // Cleared once, since the gaps are worked out 32 at a time, from whatever follows the last
    // event listed; a row is only read once it has been worked out.
    return std::unique_ptr<TabRows>(new (std::nothrow) TabRows());
  }
  return nullptr;
}

}  // namespace

struct FoldLinesLoop {
  template <BlockKernels Kernels>
  static void Run(char* result, const char* input) {
    ResultWriter out(result);
    BlockReader<Kernels> reader(input);
    Block block{};
    StreamCarry carry;
    Stream streams[2]{};
    Stream* a = &streams[0];
    Stream* b = &streams[1];
    bool more = GatherBatch<Kernels>(reader, block, *a, carry);
    // A text of one batch does without the rows: they would not pay for their memory.
    const std::unique_ptr<TabRows> rows = more ? NewTabRows<Kernels>() : nullptr;
    std::size_t s = 0;  // in stream `a`, the first byte of the line not yet written
    while (true) {
      // The result has room for what the text read so far may fold into.
      const auto known =
          static_cast<std::size_t>((more ? block.at + kBlockSize : block.end) - input);
      const char* roomEnd = result + MaxResultSize(TEXTPLUG_FOLD, known);
      const bool useRows = rows != nullptr && SuitsTabRows(*a, s);
      if (!more) {
        // Past the stream's end every mask is clear, as the final lines' look-ahead expects.
        for (std::uint64_t* mask : {a->trail, a->events}) {
          std::memset(mask + a->size / 64 + 1, 0,
                      (kStreamWords - a->size / 64 - 1) * sizeof(std::uint64_t));
        }
        if (useRows) FindTabRows<Kernels>(*a, s, *rows);
        while (s < a->size) {
          s = useRows
                  ? WriteLine<Kernels>(*a, s, a->size, RowsLineEnd<Kernels>{*rows}, out, roomEnd)
                  : WriteLine<Kernels>(*a, s, a->size, WalkLineEnd{}, out, roomEnd);
        }
        break;
      }
      // The next stream starts with the bytes of every line that may be left unwritten in this
      // one: lines are written while they start more than FoldWidth bytes before its end. It
      // starts on a whole word of the masks, and a word earlier still as a margin; a stream
      // with more to come holds a whole batch, so there is that much before its end.
      static_assert(kStreamBatch >= FoldWidth + 2 * kBlockSize);
      const std::size_t base = (a->size - FoldWidth - kBlockSize) / kBlockSize * kBlockSize;
      CarryOver(*a, base, *b);
      if (useRows) {
        FindTabRows<Kernels>(*a, s, *rows);
        s = WriteWhileGathering(*a, s, RowsLineEnd<Kernels>{*rows}, out, roomEnd, reader, block, *b,
                                carry, more);
      } else {
        s = WriteWhileGathering(*a, s, WalkLineEnd{}, out, roomEnd, reader, block, *b, carry, more);
      }
      s -= base;
      std::swap(a, b);
    }
    out.Terminate();
  }
};

}  // namespace fold

void FoldLines(char* result, const char* input) { RunFastest<fold::FoldLinesLoop>(result, input); }

}  // namespace textplug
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
namespace {

constexpr std::size_t kStreamBatch = 4096;  // stream bytes gathered before lines are broken
constexpr std::size_t kStreamBytes = kStreamBatch + 256;
constexpr std::size_t kStreamWords = kStreamBytes / 64 + 8;

// The bytes to place, and a bit for each of them in every mask.
struct Stream {
  alignas(64) char bytes[kStreamBytes];
  std::uint64_t trail[kStreamWords];   // second bytes of two-byte characters
  std::uint64_t events[kStreamWords];  // tabs and forced bytes: what a plain line must not hold
  std::uint64_t forced[kStreamWords];  // bytes that would join the byte before them (see below)
  std::size_t size;
};

// Sets the bits of `bits` from stream byte `at` on, in a mask that is clear from there on; the
// next word is written too, clear past them.
void AppendBits(std::uint64_t* mask, std::size_t at, std::uint64_t bits) {
  mask[at / 64] |= bits << (at % 64);
  mask[at / 64 + 1] = (bits >> 1) >> (63 - at % 64);
}

// The 64 bits of `mask` from stream byte `at` on.
std::uint64_t BitsAt(const std::uint64_t* mask, std::size_t at) {
  return mask[at / 64] >> (at % 64) | (mask[at / 64 + 1] << 1) << (63 - at % 64);
}

bool BitAt(const std::uint64_t* mask, std::size_t at) {
  return (mask[at / 64] >> (at % 64) & 1) != 0;
}

// What one block leaves for the next: its last stream byte is a lead byte that ended its input
// line, or a CR. Carried over blocks of line ends only, to the next byte placed.
struct StreamCarry {
  std::uint64_t loneLead = 0;
  std::uint64_t cr = 0;
};

// Asks for the text 1 KB past `at` now: left to the processor alone, it comes in late. A request
// past the text's end is dropped, never faulted; its address is worked out as a number, since no
// pointer may point there, and a number made into a pointer costs nothing for a mere request.
// GCC takes a request for a call without effect and drops it, unless it is built in first.
[[gnu::always_inline]] inline void PrefetchAhead(const char* at) {
  const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(at) + 1024;
  __builtin_prefetch(reinterpret_cast<const void*>(ahead));  // NOLINT(performance-no-int-to-ptr)
}

// Appends the next block to the stream, whose size so far is `at`, without its line ends; false
// once the text has been read. A byte is forced onto a new line when placing it after the line's
// last byte would change what that byte reads as: after a lead byte that ended its input line (the
// two would read as one character), and an LF after a CR (a line end). It is built into its loops
// even where the compiler would rather call it, since it runs once a block.
template <class Kernels>
[[gnu::always_inline]] inline bool GatherBlock(BlockReader<Kernels>& reader, Block& block,
                                               Stream& stream, std::size_t& at,
                                               StreamCarry& carry) {
  if (!reader.Next(block)) return false;
  PrefetchAhead(block.at);
  const std::size_t size = at;
  const std::uint64_t keep = block.text & ~block.lineEndByte;
  const std::size_t count = Kernels::Compact(block.at, keep, stream.bytes + size);
  AppendBits(stream.trail, size, Kernels::CompactBits(block.trail, keep));
  std::uint64_t tabsAndForced = Kernels::CompactBits(block.tab, keep);
  const std::uint64_t loneLeads = block.leadStart & block.lineEnd >> 1;
  // Worked out without a branch on leadStartBefore, which is a toss-up in Japanese text.
  const std::uint64_t loneLeadBefore =
      static_cast<std::uint64_t>(block.leadStartBefore) & block.lineEnd & 1;
  if ((loneLeads | ((block.cr | block.lf) & keep) | carry.loneLead | carry.cr | loneLeadBefore) !=
      0) {
    carry.loneLead |= loneLeadBefore;
    const std::uint64_t lone = Kernels::CompactBits(loneLeads, keep);
    const std::uint64_t cr = Kernels::CompactBits(block.cr & keep, keep);
    const std::uint64_t lf = Kernels::CompactBits(block.lf & keep, keep);
    const std::uint64_t placed = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    const std::uint64_t forced =
        ((lone << 1 | carry.loneLead) | ((cr << 1 | carry.cr) & lf)) & placed;
    if (count > 0) {
      carry.loneLead = lone >> (count - 1) & 1;
      carry.cr = cr >> (count - 1) & 1;
    }
    AppendBits(stream.forced, size, forced);
    tabsAndForced |= forced;
  }
  AppendBits(stream.events, size, tabsAndForced);
  at = size + count;
  return true;
}

// Gathers blocks into the stream until it holds a batch or the text has been read; false once
// it has.
template <class Kernels>
bool GatherBatch(BlockReader<Kernels>& reader, Block& block, Stream& stream, StreamCarry& carry) {
  std::size_t at = stream.size;
  bool more = true;
  while (at < kStreamBatch && (more = GatherBlock<Kernels>(reader, block, stream, at, carry))) {
  }
  stream.size = at;
  return more;
}

// How many tab stops a stretch of bytes one column wide passes, from a stop: for stretches
// shorter than a line.
constexpr std::array<unsigned char, 128> kStopsPassed = [] {
  std::array<unsigned char, 128> table{};
  for (std::size_t n = 0; n < table.size(); ++n) {
    table[n] = static_cast<unsigned char>(n / TabWidth);
  }
  return table;
}();

// The offset from s of the first forced break of the line that starts at stream byte `s`, or
// 128 when there is none, from the forced bits from `s` on in one or two words. A forced break
// before the line's first byte is no break, since the line is empty: it is taken out of the
// events `near` too, unless the byte is a tab.
std::size_t ForcedBreak(const Stream& stream, std::size_t s, std::uint64_t forcedNear,
                        std::uint64_t forcedFar, std::uint64_t& near) {
  if ((forcedNear & 1) != 0 && stream.bytes[s] != '\t') near &= ~std::uint64_t{1};
  const std::uint64_t later = forcedNear & ~std::uint64_t{1};
  if (later != 0) return static_cast<std::size_t>(__builtin_ctzll(later));
  return forcedFar != 0 ? 64 + static_cast<std::size_t>(__builtin_ctzll(forcedFar)) : 128;
}

// The runs of events in a line's first 64 bytes, by their first and last bytes.
class NearRuns {
 public:
  explicit NearRuns(std::uint64_t events)
      : firsts_(events & ~(events << 1)), lasts_(events & ~(events >> 1)) {}
  // The next run's first byte; past the last run, the line's room ends by its 71st byte.
  std::size_t First() const {
    return firsts_ != 0 ? static_cast<std::size_t>(__builtin_ctzll(firsts_)) : FoldWidth;
  }
  std::size_t Last() const { return static_cast<std::size_t>(__builtin_ctzll(lasts_)); }
  void Drop() {
    firsts_ &= firsts_ - 1;
    lasts_ &= lasts_ - 1;
  }

 private:
  std::uint64_t firsts_;
  std::uint64_t lasts_;
};

// The same over all of a line's 70 bytes, from two words: the second holds bytes 64 to 69. A run
// that reaches byte 69 does not fit, so what follows the 70 bytes makes no difference.
class AllRuns {
 public:
  AllRuns(std::uint64_t near, std::uint64_t far)
      : firsts_{near & ~(near << 1), far & ~(far << 1 | near >> 63)},
        lasts_{near & ~(near >> 1 | far << 63), far & ~(far >> 1)} {}
  std::size_t First() const {
    if (firsts_[0] != 0) return static_cast<std::size_t>(__builtin_ctzll(firsts_[0]));
    return firsts_[1] != 0 ? 64 + static_cast<std::size_t>(__builtin_ctzll(firsts_[1])) : FoldWidth;
  }
  std::size_t Last() const {
    return lasts_[0] != 0 ? static_cast<std::size_t>(__builtin_ctzll(lasts_[0]))
                          : 64 + static_cast<std::size_t>(__builtin_ctzll(lasts_[1]));
  }
  void Drop() {
    for (std::uint64_t* bits : {firsts_, lasts_}) {
      if (bits[0] == 0) bits[1] &= bits[1] - 1;
      bits[0] &= bits[0] - 1;
    }
  }

 private:
  std::uint64_t firsts_[2];
  std::uint64_t lasts_[2];
};

// Where the line that starts at stream byte `s` ends (the first byte of the next line), from its
// runs of events, taken one by one; `forcedAt` is its first forced break. After a run of tabs
// the line is at a tab stop, so its column is counted in stops: a run's first tab reaches the
// stop after those that the bytes before it pass, each other one a stop further, as many as stay
// within 70 columns. How far each run reaches does not wait for the one before, so the runs of a
// line are worked out side by side. The stream is known up to `end`, which is the text's end or
// at least 71 bytes after `s`; the masks are clear past the text's end.
template <class Runs>
std::size_t WalkRuns(const Stream& stream, std::size_t s, std::size_t end, Runs runs,
                     std::size_t forcedAt) {
  std::size_t stops = 0;  // the stops that the line has reached
  std::size_t p = 0;      // the offset from s of the first byte after the last run
  while (true) {
    const std::size_t t = runs.First();
    const std::size_t room = FoldWidth - TabWidth * stops;
    if (t - p >= room) {
      const std::size_t cut = s + p + room;
      return cut >= end ? end : cut - (BitAt(stream.trail, cut) ? 1 : 0);
    }
    // An event that is no forced byte is a tab, and starts a run: a forced byte never follows a
    // tab.
    if (t == forcedAt) return s + t;
    const std::size_t n = runs.Last() + 1 - t;
    const std::size_t passed = kStopsPassed[t - p];
    const std::size_t fit = FoldWidth / TabWidth - stops - passed;
    if (n > fit) return s + t + fit;
    stops += passed + n;
    p = t + n;
    runs.Drop();
  }
}

// Where the line that starts at stream byte `s` ends, from its first 64 bytes, for a line that
// ends within them or holds no event after them (most lines); 0 for any other line.
std::size_t NearRunsLineEnd(const Stream& stream, std::size_t s, std::size_t end) {
  std::uint64_t near = BitsAt(stream.events, s);
  const std::size_t forcedAt = ForcedBreak(stream, s, BitsAt(stream.forced, s), 0, near);
  const std::size_t e = WalkRuns(stream, s, end, NearRuns(near), forcedAt);
  // A line that reaches past its first 64 bytes may meet an event there, or a run that goes on.
  return e < s + 64 || (BitsAt(stream.events, s + 64) & 63) == 0 ? e : 0;
}

// The same for any line, from all of its 70 bytes.
std::size_t RunsLineEnd(const Stream& stream, std::size_t s, std::size_t end) {
  std::uint64_t near = BitsAt(stream.events, s);
  const std::uint64_t far = BitsAt(stream.events, s + 64) & 63;
  const std::size_t forcedAt =
      ForcedBreak(stream, s, BitsAt(stream.forced, s), BitsAt(stream.forced, s + 64) & 63, near);
  return WalkRuns(stream, s, end, AllRuns(near, far), forcedAt);
}

// Finds lines run of tabs by run of tabs, with any kernels and any forced break.
struct WalkLineEnd {
  // Its branches are toss-ups; writing its lines between blocks being gathered would throw away
  // the gathering done past each one that is mispredicted.
  static constexpr bool kBetweenBlocks = false;

  std::size_t operator()(const Stream& stream, std::size_t s, std::size_t end) const {
    const std::size_t e = NearRunsLineEnd(stream, s, end);
    return e != 0 ? e : RunsLineEnd(stream, s, end);
  }
};

// Whether a kernel set works out tab rows (see TabRows).
template <class Kernels>
concept HasTabRows = requires {
  typename Kernels::TabRow;
};

// For each tab of a stream, where a line that reaches it ends: byte m of its row is how far past
// the tab a line runs that reaches the tab in columns 6m to 6m + 5. Past the tab the line
// stands on a stop, so the row of a tab follows from the next tab's row and the gap between
// them, and the rows are worked out from the last tab back.
struct TabRows {
  unsigned char row[kStreamBytes][16];  // a row for every stream byte; only tabs' are used
  // The positions of the stream's events, in order, and room for what ListBits writes past them.
  std::uint16_t events[kStreamBytes + 64];
  std::uint16_t gaps[kStreamBytes + 64];  // the bytes between each event and the next
};

// Lists the stream's events from the word that holds byte `s` on, and works out their rows, for
// a stream that holds no forced break from there on.
template <class Kernels>
void FindTabRows(const Stream& stream, std::size_t s, TabRows& rows) {
  if constexpr (HasTabRows<Kernels>) {
    std::size_t n = 0;
    for (std::size_t w = s / 64; w * 64 < stream.size; ++w) {
      n += Kernels::ListBits(stream.events[w], w * 64, rows.events + n);
    }
    // Past the last event, lines run out of room before they reach another.
    rows.events[n] = static_cast<std::uint16_t>(stream.size + 2 * FoldWidth);
    Kernels::ListGaps(rows.events, n, rows.gaps);
    typename Kernels::TabRow next = Kernels::CutTabRow();
    for (std::size_t i = n; i-- > 0;) {
      next = Kernels::TabRowBefore(next, rows.gaps[i]);
      Kernels::StoreTabRow(rows.row[rows.events[i]], next);
    }
  }
}

// Finds lines from the rows of their first tabs, for a stream with no forced break.
template <class Kernels>
struct RowsLineEnd {
  static constexpr bool kBetweenBlocks = true;  // it has no branch to mispredict

  const TabRows& rows;

  std::size_t operator()(const Stream& stream, std::size_t s, std::size_t end) const {
    const std::uint64_t near = BitsAt(stream.events, s);
    const std::uint64_t far = BitsAt(stream.events, s + 64);
    const std::size_t first =
        std::min(FoldWidth, Kernels::LowestBit(near) + (near != 0 ? 0 : Kernels::LowestBit(far)));
    const std::size_t t = s + first;
    const std::size_t cut =
        first == FoldWidth ? s + FoldWidth : t + rows.row[t][kStopsPassed[first]];
    return cut >= end ? end : cut - (BitAt(stream.trail, cut) ? 1 : 0);
  }
};

// Writes the line that starts at stream byte `s`, which ends where `lineEnd` finds, and returns
// the first byte of the next. It is built into its loops, as GatherBlock is, since it runs once a
// line.
template <class Kernels, class LineEnd>
[[gnu::always_inline]] inline std::size_t WriteLine(const Stream& stream, std::size_t s,
                                                    std::size_t end, const LineEnd& lineEnd,
                                                    ResultWriter& out, const char* roomEnd) {
  const std::size_t e = lineEnd(stream, s, end);
  const char* from = stream.bytes + s;
  if (out.end + 72 <= roomEnd) {
    // A line is at most 70 bytes: two stores cover it, whatever they write past it is
    // overwritten by what follows.
    Kernels::Move64(out.end, from);
    std::memcpy(out.end + 62, from + 62, 8);
  } else {
    Kernels::CopyExact(out.end, from, e - s);
  }
  out.end += e - s;
  AppendLineEnd(out);
  return e;
}

// Whether the stream's lines from the word that holds byte `s` on are best found from tab rows:
// when they hold no forced break, and at most one tab in ten bytes. A row costs about what the
// walk spends on a run of tabs, and a text dense in tabs has long runs, few to a line.
bool SuitsTabRows(const Stream& stream, std::size_t s) {
  std::uint64_t forced = 0;
  std::size_t events = 0;
  for (std::size_t w = s / 64; w < stream.size / 64 + 2; ++w) {
    forced |= stream.forced[w];
    events += static_cast<std::size_t>(__builtin_popcountll(stream.events[w]));
  }
  return forced == 0 && events * 10 <= stream.size - s / 64 * 64;
}

// Starts stream `to` with the bytes of `from` from byte `base`, a whole word, on.
void CarryOver(const Stream& from, std::size_t base, Stream& to) {
  const std::size_t kept = from.size - base;
  std::memcpy(to.bytes, from.bytes + base, kept);
  const std::size_t words = kept / 64 + 2;
  std::memcpy(to.trail, from.trail + base / 64, words * sizeof(std::uint64_t));
  std::memcpy(to.events, from.events + base / 64, words * sizeof(std::uint64_t));
  std::memcpy(to.forced, from.forced + base / 64, words * sizeof(std::uint64_t));
  // Only blocks with a forced break write the forced mask, so it is kept clear ahead of them, as
  // AppendBits needs.
  std::memset(to.forced + words, 0, (kStreamWords - words) * sizeof(std::uint64_t));
  to.size = kept;
}

// One batch's step: writes the lines of stream `a` from byte `s` on while stream `b`, which
// starts with the end of `a`, is gathered, a line between two blocks when the line finder allows.
// Returns the first byte of `a` not written.
template <class Kernels, class LineEnd>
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
template <class Kernels>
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
  template <class Kernels>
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
      const char* roomEnd = result + known + 2 * ((known + 10) / 11) + 1;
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
      // one, whose first byte is within 70 bytes of its end.
      const std::size_t base = (a->size - FoldWidth - 64) / 64 * 64;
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

void FoldLines(char* result, const char* input) { RunFastest<FoldLinesLoop>(result, input); }

}  // namespace textplug

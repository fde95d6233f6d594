// Folding's second stage: where each line of the stream ends. Between events every stream byte
// is one column, so a line is found from the masks alone: run of tabs by run of tabs with any
// kernel set and any forced break (WalkLineEnd), or, for a batch with no forced break and few
// tabs, with no branch from tab rows worked out beforehand (RowsLineEnd).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "commands/fold_stream.h"
#include "commands/fold_tab_rows.h"
#include "text/bit_scan.h"
#include "text/block_kernels.h"
#include "text/columns.h"

namespace textplug::fold {

// The offset from s of the first forced break of the line that starts at stream byte `s`, or
// 128 when there is none, from the forced bits from `s` on in one or two words. A forced break
// before the line's first byte is no break, since the line is empty: it is taken out of the
// events `near` too, unless the byte is a tab.
inline std::size_t ForcedBreak(const Stream& stream, std::size_t s, std::uint64_t forcedNear,
                               std::uint64_t forcedFar, std::uint64_t& near) {
  if ((forcedNear & 1) != 0 && stream.bytes[s] != '\t') near &= ~std::uint64_t{1};
  const std::uint64_t later = forcedNear & ~std::uint64_t{1};
  if (later != 0) return static_cast<std::size_t>(LowestSetBit(later));
  return forcedFar != 0 ? 64 + static_cast<std::size_t>(LowestSetBit(forcedFar)) : 128;
}

// The runs of events in a line's first 64 bytes, by their first and last bytes.
class NearRuns {
 public:
  explicit NearRuns(std::uint64_t events)
      : firsts_(events & ~(events << 1)), lasts_(events & ~(events >> 1)) {}
  // The next run's first byte; past the last run, the line's room ends by its 71st byte.
  std::size_t First() const {
    return firsts_ != 0 ? static_cast<std::size_t>(LowestSetBit(firsts_)) : FoldWidth;
  }
  std::size_t Last() const { return static_cast<std::size_t>(LowestSetBit(lasts_)); }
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
    if (firsts_[0] != 0) return static_cast<std::size_t>(LowestSetBit(firsts_[0]));
    return firsts_[1] != 0 ? 64 + static_cast<std::size_t>(LowestSetBit(firsts_[1])) : FoldWidth;
  }
  std::size_t Last() const {
    return lasts_[0] != 0 ? static_cast<std::size_t>(LowestSetBit(lasts_[0]))
                          : 64 + static_cast<std::size_t>(LowestSetBit(lasts_[1]));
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
    const std::size_t fit = kLineStops - stops - passed;
    if (n > fit) return s + t + fit;
    stops += passed + n;
    p = t + n;
    runs.Drop();
  }
}

// Where the line that starts at stream byte `s` ends, from its first 64 bytes, for a line that
// ends within them or holds no event after them (most lines); 0 for any other line.
inline std::size_t NearRunsLineEnd(const Stream& stream, std::size_t s, std::size_t end) {
  std::uint64_t near = BitsAt(stream.events, s);
  const std::size_t forcedAt = ForcedBreak(stream, s, BitsAt(stream.forced, s), 0, near);
  const std::size_t e = WalkRuns(stream, s, end, NearRuns(near), forcedAt);
  // A line that reaches past its first 64 bytes may meet an event there, or a run that goes on.
  return e < s + 64 || (BitsAt(stream.events, s + 64) & 63) == 0 ? e : 0;
}

// The same for any line, from all of its 70 bytes.
inline std::size_t RunsLineEnd(const Stream& stream, std::size_t s, std::size_t end) {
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
template <BlockKernels Kernels>
void FindTabRows(const Stream& stream, std::size_t s, TabRows& rows) {
  if constexpr (HasTabRows<Kernels>) {
    std::size_t n = 0;
    for (std::size_t w = s / 64; w * 64 < stream.size; ++w) {
      n += TabRowsOf<Kernels>::ListBits(stream.events[w], w * 64, rows.events + n);
    }
    // Past the last event, lines run out of room before they reach another.
    rows.events[n] = static_cast<std::uint16_t>(stream.size + 2 * FoldWidth);
    TabRowsOf<Kernels>::ListGaps(rows.events, n, rows.gaps);
    typename TabRowsOf<Kernels>::TabRow next = TabRowsOf<Kernels>::CutTabRow();
    for (std::size_t i = n; i-- > 0;) {
      next = TabRowsOf<Kernels>::TabRowBefore(next, rows.gaps[i]);
      TabRowsOf<Kernels>::StoreTabRow(rows.row[rows.events[i]], next);
    }
  }
}

// Finds lines from the rows of their first tabs, for a stream with no forced break.
template <BlockKernels Kernels>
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

// Whether the stream's lines from the word that holds byte `s` on are best found from tab rows:
// when they hold no forced break, and at most one tab in ten bytes. A row costs about what the
// walk spends on a run of tabs, and a text dense in tabs has long runs, few to a line.
inline bool SuitsTabRows(const Stream& stream, std::size_t s) {
  std::uint64_t forced = 0;
  std::size_t events = 0;
  for (std::size_t w = s / 64; w < stream.size / 64 + 2; ++w) {
    forced |= stream.forced[w];
    events += static_cast<std::size_t>(__builtin_popcountll(stream.events[w]));
  }
  return forced == 0 && events * 10 <= stream.size - s / 64 * 64;
}

}  // namespace textplug::fold

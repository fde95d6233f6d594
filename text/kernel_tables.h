// Constant tables that more than one kernel set builds its primitives on (text/kernels.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/columns.h"

namespace textplug {

// The bits at positions p with p % 6 == r, for r from 0 to 5.
constexpr std::uint64_t ResidueBits(std::size_t r) {
  std::uint64_t bits = 0;
  for (std::size_t i = r; i < 64; i += TabWidth) bits |= std::uint64_t{1} << i;
  return bits;
}

// Where the bytes before a block's first restart end on stops, for each phase (see StopEnds).
inline constexpr std::array<std::uint64_t, TabWidth> kPhaseEnds = [] {
  std::array<std::uint64_t, TabWidth> ends{};
  for (std::size_t p = 0; p < TabWidth; ++p) ends[p] = ResidueBits(TabWidth - 1 - p);
  return ends;
}();

// The constants of TabRowBefore, for each gap from 0 to 127 bytes: where each lane of a row
// takes its value from in the next row, and what it adds to it; and the row of lines that run
// out of room first. A lane whose line has no room for the gap takes nothing (a shuffle gives 0
// for a source lane with its top bit set) and adds where its line is cut.
struct TabRowTable {
  unsigned char from[128][16];
  unsigned char add[128][16];
  unsigned char cut[16];
};

inline constexpr std::size_t kLineStops = FoldWidth / TabWidth;  // a tab reaches at most stop 11

constexpr TabRowTable MakeTabRowTable() {
  TabRowTable table{};
  for (std::size_t m = 0; m < 16; ++m) {
    // Past the tab the line stands at stop m + 1, with `room` columns left; from stop 12 on, the
    // tab does not fit and the line ends before it.
    const bool fits = m + 1 <= kLineStops;
    const std::size_t room = fits ? FoldWidth - TabWidth * (m + 1) : 0;
    table.cut[m] = static_cast<unsigned char>(fits ? 1 + room : 0);
    for (std::size_t gap = 0; gap < 128; ++gap) {
      const bool reaches = fits && gap < room;
      table.from[gap][m] =
          static_cast<unsigned char>(reaches ? (m + 1 + gap / TabWidth) % 16 : 0x80);
      table.add[gap][m] = static_cast<unsigned char>(reaches ? gap + 1 : table.cut[m]);
    }
  }
  return table;
}

alignas(64) inline constexpr TabRowTable kTabRows = MakeTabRowTable();

}  // namespace textplug

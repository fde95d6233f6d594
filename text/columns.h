// The column rule: a one-byte character is one column, a two-byte character two, and a tab
// reaches the next tab stop. The tables that the block loops count columns with are derived here,
// from that rule, and checked against it when the module is compiled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace textplug {

inline constexpr std::size_t TabWidth = 6;
inline constexpr std::size_t FoldWidth = 70;

// A tab at column c advances to the next multiple of TabWidth above c: 1 to 6 columns.
constexpr std::size_t NextTabStop(std::size_t column) {
  return column + (TabWidth - column % TabWidth);
}

static_assert(NextTabStop(0) == 6 && NextTabStop(5) == 6 && NextTabStop(6) == 12);

// The most tab stops a folded line reaches: a tab past the 11th stop would end beyond column 70.
inline constexpr std::size_t kLineStops = FoldWidth / TabWidth;

// The bits of a block's mask, one per byte, at the positions p with p % TabWidth == r.
constexpr std::uint64_t ResidueBits(std::size_t r) {
  std::uint64_t bits = 0;
  for (std::size_t i = r; i < 64; i += TabWidth) bits |= std::uint64_t{1} << i;
  return bits;
}

// The bytes of a stretch of one-column bytes that starts on a stop at bit 0 and end on a stop:
// bits 5, 11, 17, ...
inline constexpr std::uint64_t kStopEnds = ResidueBits(TabWidth - 1);

// For a stretch of n one-column bytes that starts on a stop, n up to 127 (longer than any folded
// line): how many stops it passes, and how far past the last of them it ends (its column modulo
// 6).
inline constexpr std::array<unsigned char, 128> kStopsPassed = [] {
  std::array<unsigned char, 128> table{};
  for (std::size_t n = 0; n < table.size(); ++n)
    table[n] = static_cast<unsigned char>(n / TabWidth);
  return table;
}();
inline constexpr std::array<unsigned char, 128> kColumnPhase = [] {
  std::array<unsigned char, 128> table{};
  for (std::size_t n = 0; n < table.size(); ++n)
    table[n] = static_cast<unsigned char>(n % TabWidth);
  return table;
}();

namespace detail {

// The same facts found by stepping from stop to stop with NextTabStop, which the tables above
// must agree with.
constexpr bool TablesAgreeWithTabStops() {
  for (std::size_t n = 0; n < kStopsPassed.size(); ++n) {
    std::size_t stops = 0;
    std::size_t lastStop = 0;
    for (std::size_t stop = NextTabStop(0); stop <= n; stop = NextTabStop(stop)) {
      ++stops;
      lastStop = stop;
    }
    if (kStopsPassed[n] != stops || kColumnPhase[n] != n - lastStop) return false;
  }
  for (std::size_t i = 0; i < 64; ++i) {
    const bool endsOnStop = NextTabStop(i) == i + 1;
    if (((kStopEnds >> i & 1) != 0) != endsOnStop) return false;
  }
  return NextTabStop(TabWidth * kLineStops) > FoldWidth && TabWidth * kLineStops <= FoldWidth;
}

}  // namespace detail

static_assert(detail::TablesAgreeWithTabStops());

}  // namespace textplug

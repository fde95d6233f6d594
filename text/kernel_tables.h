// Constant tables that more than one kernel set builds its primitives on (text/kernels.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/columns.h"

namespace textplug {

// Where the bytes before a block's first restart end on stops, for each phase (see StopEnds).
inline constexpr std::array<std::uint64_t, TabWidth> kPhaseEnds = [] {
  std::array<std::uint64_t, TabWidth> ends{};
  for (std::size_t p = 0; p < TabWidth; ++p) ends[p] = ResidueBits(TabWidth - 1 - p);
  return ends;
}();

}  // namespace textplug

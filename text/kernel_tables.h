// Constant tables that more than one kernel set builds its primitives on (text/kernels.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/columns.h"

namespace textplug {

// The bits of a block at the positions of each residue modulo 6 (ResidueBits), looked up rather
// than built bit by bit each time a block is taken.
inline constexpr std::array<std::uint64_t, TabWidth> kResidues = [] {
  std::array<std::uint64_t, TabWidth> residues{};
  for (std::size_t r = 0; r < TabWidth; ++r) residues[r] = ResidueBits(r);
  return residues;
}();

// Where the bytes before a block's first restart end on stops, for each phase (see StopEnds).
inline constexpr std::array<std::uint64_t, TabWidth> kPhaseEnds = [] {
  std::array<std::uint64_t, TabWidth> ends{};
  for (std::size_t p = 0; p < TabWidth; ++p) ends[p] = ResidueBits(TabWidth - 1 - p);
  return ends;
}();

}  // namespace textplug

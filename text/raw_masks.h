// What each byte of a 64-byte block is, one bit per byte, as the processor finds it.
#pragma once

#include <cstdint>

namespace textplug {

struct RawMasks {
  std::uint64_t nul, cr, lf, blank, space, tab, at, x81, lead;
};

}  // namespace textplug

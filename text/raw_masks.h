// What each byte of a 64-byte block is, one bit per byte, as the processor finds it.
#pragma once

#include <cstdint>

namespace textplug {

struct RawMasks {
  std::uint64_t nul, cr, lf, blank, space, tab, at, x81, lead;
};

// Classifies the aligned block at `at`; `cp932Leads` asks for code page 932's lead bytes.
using ClassifyFunction = RawMasks (*)(const char* at, bool cp932Leads);

}  // namespace textplug

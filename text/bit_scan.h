// Scans of 64-bit masks for their lowest bit set. On 32-bit x86 GCC makes __builtin_ctzll and
// std::countr_zero of 64 bits a call into its runtime library, even inside a command loop; two
// 32-bit scans inline do the same without the call. Elsewhere they are the builtins themselves.
#pragma once

#include <bit>
#include <cstdint>

namespace textplug {

// The position of the lowest bit set in `bits`, which is not 0.
[[gnu::always_inline]] inline int LowestSetBit(std::uint64_t bits) {
#if defined(__i386__)
  const auto low = static_cast<std::uint32_t>(bits);
  return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<std::uint32_t>(bits >> 32));
#else
  return __builtin_ctzll(bits);
#endif
}

// The 0 bits below the lowest bit set in `bits`: 64 for none.
[[gnu::always_inline]] inline int TrailingZeros(std::uint64_t bits) {
#if defined(__i386__)
  const auto low = static_cast<std::uint32_t>(bits);
  return low != 0 ? std::countr_zero(low)
                  : 32 + std::countr_zero(static_cast<std::uint32_t>(bits >> 32));
#else
  return std::countr_zero(bits);
#endif
}

}  // namespace textplug

// What a kernel set provides: the block primitives that the commands' loops are built on (see
// text/kernels.h for what each does and text/blocks.h for the blocks). A set that lacks a member,
// or has one of another shape, fails to compile where it is checked, not where a loop first uses
// it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "text/raw_masks.h"

namespace textplug {

template <class K>
concept BlockKernels = requires(const char* in, char* out, std::uint64_t bits, std::size_t n,
                                bool cp932Leads, char b) {
  // A block's raw masks.
  { K::Classify(in, cp932Leads) } -> std::same_as<RawMasks>;
  // A block's kept bytes (and with white space rewritten), before the last block and for it.
  { K::Compact(in, bits, out) } -> std::same_as<std::size_t>;
  { K::CompactLast(in, bits, out) } -> std::same_as<std::size_t>;
  { K::Rewrite(in, bits, bits, bits, out) } -> std::same_as<std::size_t>;
  { K::RewriteLast(in, bits, bits, bits, out) } -> std::same_as<std::size_t>;
  // Bit arithmetic on a block's masks.
  { K::CompactBits(bits, bits) } -> std::same_as<std::uint64_t>;
  { K::LowestBit(bits) } -> std::same_as<std::size_t>;
  { K::RunsBefore(bits, bits) } -> std::same_as<std::uint64_t>;
  { K::StopEnds(bits, n) } -> std::same_as<std::uint64_t>;
  // Moves into the result: 64 bytes where there is room, exactly n bytes anywhere.
  { K::Move64(out, in) } -> std::same_as<void>;
  { K::Fill64(out, b) } -> std::same_as<void>;
  { K::CopyExact(out, in, n) } -> std::same_as<void>;
  { K::FillExact(out, b, n) } -> std::same_as<void>;
};

}  // namespace textplug

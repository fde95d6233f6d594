// Writing the kept bytes of a 64-byte block, in order: how the deleting commands copy. These are
// the ways every processor has; text/kernels_avx512.h has faster ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/bit_scan.h"

namespace textplug {

// Writes the bytes of the aligned block at `in` whose bits are set in `keep` to `out` and returns
// how many. It may write up to 64 bytes at `out` whatever it keeps, and reads the aligned block
// and nothing else, so it is safe on any block of the text, the last one too.
std::size_t CompactBlockPortable(const char* in, std::uint64_t keep, char* out);

// The same for the block that holds the NUL: writes exactly the kept bytes and nothing more.
// Inline, so that a command loop that may call it keeps its registers.
inline std::size_t CompactLastBlock(const char* in, std::uint64_t keep, char* out) {
  std::size_t n = 0;
  for (; keep != 0; keep &= keep - 1) out[n++] = in[LowestSetBit(keep)];
  return n;
}

// Compaction that also rewrites white space, as tab compression does: of the kept bytes, those
// in `toTab` are written as tabs and those in `toSpace` as spaces. The same rules as above hold
// for what they write and read: RewriteLastBlock writes exactly the kept bytes.
std::size_t RewriteBlockPortable(const char* in, std::uint64_t keep, std::uint64_t toTab,
                                 std::uint64_t toSpace, char* out);
std::size_t RewriteLastBlock(const char* in, std::uint64_t keep, std::uint64_t toTab,
                             std::uint64_t toSpace, char* out);

#if defined(__i386__) && !defined(__SSE2__)
// The same as CompactBlockPortable and RewriteBlockPortable with SSE2, for a processor that has
// it, where the build's target does not (on x86-64 the portable ones are these).
__attribute__((target("sse2"))) std::size_t CompactBlockSse2(const char* in, std::uint64_t keep,
                                                             char* out);
__attribute__((target("sse2"))) std::size_t RewriteBlockSse2(const char* in, std::uint64_t keep,
                                                             std::uint64_t toTab,
                                                             std::uint64_t toSpace, char* out);
#endif

// The bits of `bits` at the positions `keep` selects, moved down to follow each other, the way
// compaction moves the bytes: what each kept byte is, after compaction.
std::uint64_t CompactBitsPortable(std::uint64_t bits, std::uint64_t keep);

#if defined(__i386__)
// On 32-bit x86 each half is compacted on its own, with 32-bit scans and shifts, and the high
// half joined where the low half's kept bits end: their count is that of the bits not dropped.
struct CompactedHalf {
  std::uint32_t bits;
  unsigned kept;
};

inline CompactedHalf CompactHalfByBit(std::uint32_t bits, std::uint32_t keep) {
  unsigned kept = 32;
  for (std::uint32_t dropped = ~keep; dropped != 0; --kept) {
    const int at = 31 - __builtin_clz(dropped);
    const std::uint32_t below = (std::uint32_t{1} << at) - 1;
    bits = (bits & below) | (bits >> 1 & ~below);
    dropped &= below;
  }
  return {bits, kept};
}
#endif

// The same inline, for a kernel set whose loop keeps its registers: the dropped positions taken
// out one at a time from the highest, so that those below stay put, which is quick where few are
// dropped, as line ends are; a block of line ends alone keeps nothing at all.
inline std::uint64_t CompactBitsByBit(std::uint64_t bits, std::uint64_t keep) {
  if (keep == 0) return 0;
#if defined(__i386__)
  const CompactedHalf low =
      CompactHalfByBit(static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(keep));
  const std::uint64_t high = CompactHalfByBit(static_cast<std::uint32_t>(bits >> 32),
                                              static_cast<std::uint32_t>(keep >> 32))
                                 .bits;
  return high << low.kept | low.bits;
#else
  for (std::uint64_t dropped = ~keep; dropped != 0;) {
    const int at = 63 - __builtin_clzll(dropped);
    const std::uint64_t below = (std::uint64_t{1} << at) - 1;
    bits = (bits & below) | (bits >> 1 & ~below);
    dropped &= below;
  }
  return bits;
#endif
}

}  // namespace textplug

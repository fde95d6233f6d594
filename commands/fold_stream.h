// Folding's first stage: the text's blocks gathered into a stream of the bytes to place, with
// their line ends taken out, and a bit for each stream byte in masks of second bytes, of events
// (tabs and forced breaks: what a plain stretch of one-column bytes must not hold) and of forced
// breaks alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/block_kernels.h"
#include "text/blocks.h"
#include "text/columns.h"

namespace textplug::fold {

// Stream bytes gathered before lines are broken: a few kilobytes, so that a batch's masks stay in
// the processor's nearest cache.
constexpr std::size_t kStreamBatch = 4096;
// Room past a batch. A block is gathered only while the stream is short of a batch, and its
// compaction stores 64 bytes from there, so a stream holds at most kStreamBatch + 63 bytes;
// writing a line reads FoldWidth bytes from its first byte, which may be the stream's last.
constexpr std::size_t kStreamSlack = 256;
constexpr std::size_t kStreamBytes = kStreamBatch + kStreamSlack;
static_assert(kStreamBatch + kBlockSize + FoldWidth <= kStreamBytes);
// A mask word for each 64 stream bytes, and words past them: BitsAt reads the word after the one
// that holds a byte, a line's look-ahead reads 64 bytes on, and the tab rows list 64 events a
// word at a time.
constexpr std::size_t kStreamWords = kStreamBytes / 64 + 8;

// The bytes to place, and a bit for each of them in every mask.
struct Stream {
  alignas(64) char bytes[kStreamBytes];
  std::uint64_t trail[kStreamWords];   // second bytes of two-byte characters
  std::uint64_t events[kStreamWords];  // tabs and forced bytes: what a plain line must not hold
  std::uint64_t forced[kStreamWords];  // bytes that would join the byte before them (see below)
  std::size_t size;
};

#if defined(__i386__)
// On 32-bit x86 the masks are read and written as 32-bit words: a 64-bit shift by a count is a
// branch between its halves there, and where a line starts in its word is a toss-up.
inline std::uint32_t Word32(const std::uint64_t* mask, std::size_t w) {
  std::uint32_t word = 0;
  std::memcpy(&word, reinterpret_cast<const char*>(mask) + 4 * w, 4);
  return word;
}

inline void SetWord32(std::uint64_t* mask, std::size_t w, std::uint32_t word) {
  std::memcpy(reinterpret_cast<char*>(mask) + 4 * w, &word, 4);
}
#endif

// Sets the bits of `bits` from stream byte `at` on, in a mask that is clear from there on; the
// next word is written too, clear past them.
inline void AppendBits(std::uint64_t* mask, std::size_t at, std::uint64_t bits) {
#if defined(__i386__)
  const std::size_t w = at / 32;
  const std::size_t s = at % 32;
  const auto low = static_cast<std::uint32_t>(bits);
  const auto high = static_cast<std::uint32_t>(bits >> 32);
  SetWord32(mask, w, Word32(mask, w) | low << s);
  SetWord32(mask, w + 1, high << s | (low >> 1) >> (31 - s));
  // The last 32-bit word of the next 64-bit one is cleared first, and then written over where it
  // is the one after these.
  SetWord32(mask, (w | 1) + 2, 0);
  SetWord32(mask, w + 2, (high >> 1) >> (31 - s));
#else
  mask[at / 64] |= bits << (at % 64);
  mask[at / 64 + 1] = (bits >> 1) >> (63 - at % 64);
#endif
}

// The 64 bits of `mask` from stream byte `at` on.
inline std::uint64_t BitsAt(const std::uint64_t* mask, std::size_t at) {
#if defined(__i386__)
  const std::size_t w = at / 32;
  const std::size_t s = at % 32;
  const auto from = [&](std::size_t i) {
    return Word32(mask, w + i) >> s | (Word32(mask, w + i + 1) << 1) << (31 - s);
  };
  return std::uint64_t{from(1)} << 32 | from(0);
#else
  return mask[at / 64] >> (at % 64) | (mask[at / 64 + 1] << 1) << (63 - at % 64);
#endif
}

inline bool BitAt(const std::uint64_t* mask, std::size_t at) {
#if defined(__i386__)
  return (Word32(mask, at / 32) >> (at % 32) & 1) != 0;
#else
  return (mask[at / 64] >> (at % 64) & 1) != 0;
#endif
}

// What one block leaves for the next: its last stream byte is a lead byte that ended its input
// line, or a CR. Carried over blocks of line ends only, to the next byte placed.
struct StreamCarry {
  std::uint64_t loneLead = 0;
  std::uint64_t cr = 0;
};

// Asks for the text 1 KB past `at` now: left to the processor alone, it comes in late. A request
// past the text's end is dropped, never faulted; its address is worked out as a number, since no
// pointer may point there, and a number made into a pointer costs nothing for a mere request.
// GCC takes a request for a call without effect and drops it, unless it is built in first.
[[gnu::always_inline]] inline void PrefetchAhead(const char* at) {
  const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(at) + 1024;
  __builtin_prefetch(reinterpret_cast<const void*>(ahead));  // NOLINT(performance-no-int-to-ptr)
}

// Appends the next block to the stream, whose size so far is `at`, without its line ends; false
// once the text has been read. A byte is forced onto a new line when placing it after the line's
// last byte would change what that byte reads as: after a lead byte that ended its input line (the
// two would read as one character), and an LF after a CR (a line end). It is built into its loops
// even where the compiler would rather call it, since it runs once a block.
template <BlockKernels Kernels>
[[gnu::always_inline]] inline bool GatherBlock(BlockReader<Kernels>& reader, Block& block,
                                               Stream& stream, std::size_t& at,
                                               StreamCarry& carry) {
  if (!reader.Next(block)) return false;
  PrefetchAhead(block.at);
  const std::size_t size = at;
  const std::uint64_t keep = block.text & ~block.lineEndByte;
  const std::size_t count = Kernels::Compact(block.at, keep, stream.bytes + size);
  AppendBits(stream.trail, size, Kernels::CompactBits(block.trail, keep));
  std::uint64_t tabsAndForced = Kernels::CompactBits(block.tab, keep);
  const std::uint64_t loneLeads = block.leadStart & block.lineEnd >> 1;
  // Worked out without a branch on leadStartBefore, which is a toss-up in Japanese text.
  const std::uint64_t loneLeadBefore =
      static_cast<std::uint64_t>(block.leadStartBefore) & block.lineEnd & 1;
  if ((loneLeads | ((block.cr | block.lf) & keep) | carry.loneLead | carry.cr | loneLeadBefore) !=
      0) {
    carry.loneLead |= loneLeadBefore;
    const std::uint64_t lone = Kernels::CompactBits(loneLeads, keep);
    const std::uint64_t cr = Kernels::CompactBits(block.cr & keep, keep);
    const std::uint64_t lf = Kernels::CompactBits(block.lf & keep, keep);
    const std::uint64_t placed = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    const std::uint64_t forced =
        ((lone << 1 | carry.loneLead) | ((cr << 1 | carry.cr) & lf)) & placed;
    if (count > 0) {
      carry.loneLead = lone >> (count - 1) & 1;
      carry.cr = cr >> (count - 1) & 1;
    }
    AppendBits(stream.forced, size, forced);
    tabsAndForced |= forced;
  }
  AppendBits(stream.events, size, tabsAndForced);
  at = size + count;
  return true;
}

// Gathers blocks into the stream until it holds a batch or the text has been read; false once
// it has.
template <BlockKernels Kernels>
bool GatherBatch(BlockReader<Kernels>& reader, Block& block, Stream& stream, StreamCarry& carry) {
  std::size_t at = stream.size;
  bool more = true;
  while (at < kStreamBatch && (more = GatherBlock<Kernels>(reader, block, stream, at, carry))) {
  }
  stream.size = at;
  return more;
}

// Starts stream `to` with the bytes of `from` from byte `base`, a whole word, on.
inline void CarryOver(const Stream& from, std::size_t base, Stream& to) {
  const std::size_t kept = from.size - base;
  std::memcpy(to.bytes, from.bytes + base, kept);
  const std::size_t words = kept / 64 + 2;
  std::memcpy(to.trail, from.trail + base / 64, words * sizeof(std::uint64_t));
  std::memcpy(to.events, from.events + base / 64, words * sizeof(std::uint64_t));
  std::memcpy(to.forced, from.forced + base / 64, words * sizeof(std::uint64_t));
  // Only blocks with a forced break write the forced mask, so it is kept clear ahead of them, as
  // AppendBits needs.
  std::memset(to.forced + words, 0, (kStreamWords - words) * sizeof(std::uint64_t));
  to.size = kept;
}

}  // namespace textplug::fold

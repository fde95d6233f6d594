#include "text/compact.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace textplug {
namespace {

// Copies the whole aligned block at `in`, which may reach past the NUL but never past its page.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
void LoadBlock(const char* in, char* to) {
#if defined(__SSE2__)
  for (int part = 0; part < 4; ++part) {
    _mm_store_si128(reinterpret_cast<__m128i*>(to) + part,
                    _mm_load_si128(reinterpret_cast<const __m128i*>(in) + part));
  }
#else
  for (int i = 0; i < 64; ++i) to[i] = in[i];
#endif
}

// The block with its white space rewritten, in `block`, which has room for 64 + 16 bytes.
void Rewrite(const char* in, std::uint64_t toTab, std::uint64_t toSpace, char* block) {
  LoadBlock(in, block);
  for (; toTab != 0; toTab &= toTab - 1) block[LowestSetBit(toTab)] = '\t';
  for (; toSpace != 0; toSpace &= toSpace - 1) block[LowestSetBit(toSpace)] = ' ';
}

#if defined(__i386__) && !defined(__SSE2__)
__attribute__((target("sse2"))) void LoadBlockSse2(const char* in, char* to) {
  for (int part = 0; part < 4; ++part) {
    _mm_store_si128(reinterpret_cast<__m128i*>(to) + part,
                    _mm_load_si128(reinterpret_cast<const __m128i*>(in) + part));
  }
}
#endif

// Moves the bytes of `block` from `from` up to `to` to `o`, 16 at a time, which may move up to 15
// more; returns where the stretch ends at `o`.
[[gnu::always_inline]] inline char* MoveStretch(const char* block, std::size_t from, std::size_t to,
                                                char* o) {
  for (std::size_t i = from; i < to; i += 16) std::memcpy(o + (i - from), block + i, 16);
  return o + (to - from);
}

// Copies each kept stretch of the block held in `block`, which has 16 bytes of room after it,
// with 16-byte moves into a scratch block, where moving too much does no harm, then the scratch
// block to `out`. Built into its callers, whose target decides how a 16-byte move is made.
[[gnu::always_inline]] inline std::size_t CompactHeldBlock(const char* block, std::uint64_t keep,
                                                           char* out) {
  char scratch[64 + 16];
  char* o = scratch;
#if defined(__i386__)
  // On 32-bit x86 the dropped bytes are found in each half of the block in turn: a 64-bit mask
  // would take two registers, and its scan a branch between them, for each byte dropped.
  auto dropped = ~static_cast<std::uint32_t>(keep);
  std::size_t half = 0;
  std::size_t from = 0;
  while (true) {
    if (dropped == 0 && half == 0) {
      dropped = ~static_cast<std::uint32_t>(keep >> 32);
      half = 32;
      continue;
    }
    const std::size_t to =
        dropped == 0 ? 64 : half + static_cast<std::size_t>(__builtin_ctz(dropped));
    o = MoveStretch(block, from, to, o);
    if (dropped == 0) break;
    dropped &= dropped - 1;
    from = to + 1;
  }
#else
  std::uint64_t dropped = ~keep;
  std::size_t from = 0;
  while (true) {
    const std::size_t to = dropped == 0 ? 64 : static_cast<std::size_t>(LowestSetBit(dropped));
    o = MoveStretch(block, from, to, o);
    if (dropped == 0) break;
    dropped &= dropped - 1;
    from = to + 1;
  }
#endif
  std::memcpy(out, scratch, 64);
  return static_cast<std::size_t>(o - scratch);
}

}  // namespace

// The block is first copied to where its moves may run on: the text's own block may be the last
// one before an inaccessible page.
std::size_t CompactBlockPortable(const char* in, std::uint64_t keep, char* out) {
  alignas(64) char block[64 + 16];
  LoadBlock(in, block);
  if (keep == ~std::uint64_t{0}) {
    std::memcpy(out, block, 64);
    return 64;
  }
  return CompactHeldBlock(block, keep, out);
}

std::size_t RewriteBlockPortable(const char* in, std::uint64_t keep, std::uint64_t toTab,
                                 std::uint64_t toSpace, char* out) {
  alignas(64) char block[64 + 16];
  Rewrite(in, toTab, toSpace, block);
  return CompactHeldBlock(block, keep, out);
}

std::size_t RewriteLastBlock(const char* in, std::uint64_t keep, std::uint64_t toTab,
                             std::uint64_t toSpace, char* out) {
  alignas(64) char block[64 + 16];
  Rewrite(in, toTab, toSpace, block);
  return CompactLastBlock(block, keep, out);
}

#if defined(__i386__) && !defined(__SSE2__)
__attribute__((target("sse2"))) std::size_t CompactBlockSse2(const char* in, std::uint64_t keep,
                                                             char* out) {
  if (keep == ~std::uint64_t{0}) {
    // Most blocks keep every byte: they are copied as they are.
    for (int part = 0; part < 4; ++part) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + part,
                       _mm_load_si128(reinterpret_cast<const __m128i*>(in) + part));
    }
    return 64;
  }
  alignas(16) char block[64 + 16];
  LoadBlockSse2(in, block);
  return CompactHeldBlock(block, keep, out);
}

__attribute__((target("sse2"))) std::size_t RewriteBlockSse2(const char* in, std::uint64_t keep,
                                                             std::uint64_t toTab,
                                                             std::uint64_t toSpace, char* out) {
  alignas(16) char block[64 + 16];
  LoadBlockSse2(in, block);
  for (; toTab != 0; toTab &= toTab - 1) block[LowestSetBit(toTab)] = '\t';
  for (; toSpace != 0; toSpace &= toSpace - 1) block[LowestSetBit(toSpace)] = ' ';
  return CompactHeldBlock(block, keep, out);
}
#endif

std::uint64_t CompactBitsPortable(std::uint64_t bits, std::uint64_t keep) {
  return CompactBitsByBit(bits, keep);
}

}  // namespace textplug

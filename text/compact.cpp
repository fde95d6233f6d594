#include "text/compact.h"

#include <cstring>

namespace textplug {

#if defined(TEXTPLUG_HAVE_AVX512)
std::size_t CompactBlockAvx512(const char* in, std::uint64_t keep, char* out);
#endif

namespace {

// Copies each kept stretch with 16-byte moves into a scratch block, where moving too much does
// no harm, then the block to `out`.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
std::size_t
CompactBlockPortableImpl(const char* in, std::uint64_t keep, char* out) {
  if (keep == ~std::uint64_t{0}) {
    std::memcpy(out, in, 64);
    return 64;
  }
  char scratch[64 + 16];
  char* o = scratch;
  std::uint64_t dropped = ~keep;
  std::size_t from = 0;
  while (true) {
    const std::size_t to = dropped == 0 ? 64 : static_cast<std::size_t>(__builtin_ctzll(dropped));
    for (std::size_t i = from; i < to; i += 16) std::memcpy(o + (i - from), in + i, 16);
    o += to - from;
    if (dropped == 0) break;
    dropped &= dropped - 1;
    from = to + 1;
  }
  std::memcpy(out, scratch, 64);
  return static_cast<std::size_t>(o - scratch);
}

CompactFunction ChooseCompact() {
#if defined(TEXTPLUG_HAVE_AVX512)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2")) {
    return CompactBlockAvx512;
  }
#endif
  return CompactBlockPortableImpl;
}

}  // namespace

const CompactFunction CompactBlock = ChooseCompact();
const CompactFunction CompactBlockPortable = CompactBlockPortableImpl;

std::size_t CompactLastBlock(const char* in, std::uint64_t keep, char* out) {
  std::size_t n = 0;
  for (; keep != 0; keep &= keep - 1) out[n++] = in[__builtin_ctzll(keep)];
  return n;
}

}  // namespace textplug

// The AVX-512 block primitives, where this machine has them, against the ones every processor
// runs, so that both stay tested whichever a processor gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "text/kernels.h"

namespace textplug {
namespace {

// Random bytes, most of them ones the commands act at.
void FillBlock(std::mt19937& random, char* block) {
  static constexpr char kSpecial[] = {'\0',   '\r',   '\n',   ' ',    '\t',   '\v',   '\f',   '@',
                                      '\x81', '\x9F', '\xE0', '\xFC', '\xA0', '\x80', '\xFD', 'a'};
  for (int i = 0; i < 64; ++i) {
    block[i] =
        random() % 3 == 0 ? static_cast<char>(random()) : kSpecial[random() % sizeof kSpecial];
  }
}

std::uint64_t RandomBits(std::mt19937& random, int i) {
  const std::uint64_t bits = std::uint64_t{random()} << 32 | random();
  return i % 5 == 0 ? ~std::uint64_t{0} : bits;
}

#if defined(TEXTPLUG_HAVE_AVX512)
using FastKernels = Avx512Kernels;
bool HasFastKernels() { return HasAvx512(); }
#else
using FastKernels = PlainKernels;
bool HasFastKernels() { return false; }
#endif

TEST(Simd, ClassificationAgreesWithThePortableOne) {
  if (!HasFastKernels()) GTEST_SKIP() << "no AVX-512 on this processor";
  std::mt19937 random(99);
  alignas(64) char block[64];
  for (int i = 0; i < 20000; ++i) {
    FillBlock(random, block);
    for (const bool cp932 : {true, false}) {
      const RawMasks fast = FastKernels::Classify(block, cp932);
      const RawMasks plain = PlainKernels::Classify(block, cp932);
      ASSERT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0) << i;
    }
  }
}

TEST(Simd, CompactionAgreesWithThePortableOne) {
  if (!HasFastKernels()) GTEST_SKIP() << "no AVX-512 on this processor";
  std::mt19937 random(7);
  alignas(64) char text[128];
  for (int i = 0; i < 20000; ++i) {
    FillBlock(random, text);
    FillBlock(random, text + 64);
    const std::uint64_t keep = RandomBits(random, i);
    const std::uint64_t toTab = RandomBits(random, i + 1);
    const std::uint64_t toSpace = RandomBits(random, i + 2) & ~toTab;
    const auto kept = static_cast<std::size_t>(__builtin_popcountll(keep));
    char fast[64];
    char plain[64];
    ASSERT_EQ(FastKernels::Compact(text, keep, fast), kept);
    ASSERT_EQ(PlainKernels::Compact(text, keep, plain), kept);
    ASSERT_EQ(std::memcmp(fast, plain, kept), 0) << i;
    ASSERT_EQ(CompactLastBlock(text, keep, plain), kept);
    ASSERT_EQ(std::memcmp(fast, plain, kept), 0) << i;

    ASSERT_EQ(FastKernels::Rewrite(text, keep, toTab, toSpace, fast), kept);
    ASSERT_EQ(PlainKernels::Rewrite(text, keep, toTab, toSpace, plain), kept);
    ASSERT_EQ(std::memcmp(fast, plain, kept), 0) << i;
    ASSERT_EQ(RewriteLastBlock(text, keep, toTab, toSpace, plain), kept);
    ASSERT_EQ(std::memcmp(fast, plain, kept), 0) << i;

    const std::uint64_t bits = RandomBits(random, i + 3);
    ASSERT_EQ(FastKernels::CompactBits(bits, keep), PlainKernels::CompactBits(bits, keep)) << i;
    const std::uint64_t ends = RandomBits(random, i + 4) & ~bits;
    ASSERT_EQ(FastKernels::RunsBefore(bits, ends), PlainKernels::RunsBefore(bits, ends)) << i;
    for (std::size_t phase = 0; phase < TabWidth; ++phase) {
      ASSERT_EQ(FastKernels::StopEnds(bits, phase), PlainKernels::StopEnds(bits, phase)) << i;
    }
    // Sparse bits, and none at all, as a line's tabs are.
    const std::uint64_t sparse = i % 7 == 0 ? 0 : bits & keep & toTab;
    ASSERT_EQ(FastKernels::LowestBit(sparse), PlainKernels::LowestBit(sparse)) << i;
  }
}

}  // namespace
}  // namespace textplug

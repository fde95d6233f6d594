// The processor-specific pieces (AVX-512 where this machine has it) against the ones every
// processor runs, so that both stay tested whichever the machine chooses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "text/blocks.h"
#include "text/compact.h"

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

TEST(Simd, ClassificationAgreesWithThePortableOne) {
  std::mt19937 random(99);
  alignas(64) char block[64];
  for (int i = 0; i < 20000; ++i) {
    FillBlock(random, block);
    for (const bool cp932 : {true, false}) {
      const RawMasks fast = detail::Classify(block, cp932);
      const RawMasks plain = detail::ClassifyPortable(block, cp932);
      ASSERT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0) << i;
    }
  }
}

TEST(Simd, CompactionAgreesWithThePortableOne) {
  std::mt19937 random(7);
  alignas(64) char text[128];
  for (int i = 0; i < 20000; ++i) {
    FillBlock(random, text);
    FillBlock(random, text + 64);
    const std::uint64_t bits = std::uint64_t{random()} << 32 | random();
    const std::uint64_t keep = i % 5 == 0 ? ~std::uint64_t{0} : bits;
    char fast[64];
    char plain[64];
    const std::size_t n = CompactBlock(text, keep, fast);
    ASSERT_EQ(CompactBlockPortable(text, keep, plain), n);
    ASSERT_EQ(n, static_cast<std::size_t>(__builtin_popcountll(keep)));
    ASSERT_EQ(std::memcmp(fast, plain, n), 0) << i;
    ASSERT_EQ(CompactLastBlock(text, keep, plain), n);
    ASSERT_EQ(std::memcmp(fast, plain, n), 0) << i;
  }
}

}  // namespace
}  // namespace textplug

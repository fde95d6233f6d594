// Every fast kernel set's block primitives, where this machine can run them, against the plain
// ones, so that each stays tested whichever a processor gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "commands/fold_tab_rows.h"
#include "text/kernels.h"

namespace textplug {
namespace {

// Random bytes, most of them ones the commands act at.
void FillBlock(std::mt19937& random, char* block) {
  // 0x81, 0x9F, 0xE0 and 0xFC are the ends of the two lead-byte ranges, and 0x80, 0xA0 and 0xFD
  // lie just outside them, so a range check that is off by one shows up. '@' is 0x40, which after
  // 0x81 makes the wide space.
  static constexpr char kSpecial[] = {'\0',   '\r',   '\n',   ' ',    '\t',   '\v',   '\f',   '@',
                                      '\x81', '\x9F', '\xE0', '\xFC', '\xA0', '\x80', '\xFD', 'a'};
  for (int i = 0; i < 64; ++i) {
    block[i] =
        random() % 3 == 0 ? static_cast<char>(random()) : kSpecial[random() % sizeof kSpecial];
  }
}

// The kind of mask follows from i, so callers that pass i, i + 1 and i + 2 get masks of different
// kinds in one round. Kind 0 sets all 64 bits, the case of a block kept whole.
std::uint64_t RandomBits(std::mt19937& random, int i) {
  // The first draw is widened before the shift, because shifting a 32-bit value by 32 is
  // undefined.
  const std::uint64_t bits = std::uint64_t{random()} << 32 | random();
  switch (i % 7) {
    case 0:
      return ~std::uint64_t{0};
    case 1:
      return bits & (std::uint64_t{random()} << 32 | random());  // sparse
    case 2:
      return bits | (std::uint64_t{random()} << 32 | random());  // dense
    default:
      return bits;
  }
}

// A fast set, and whether this processor runs it.
template <class K, bool (*kRuns)()>
struct FastSet {
  using Kernels = K;
  static bool Runs() { return kRuns(); }
};

[[maybe_unused]] bool Always() { return true; }
// Named in FastSets only on 32-bit x86 built without SSE2; elsewhere the attribute keeps the
// compiler quiet about an unused function.
[[maybe_unused]] bool RunsSse2() { return CanRun(KernelSet::Sse2); }

using FastSets = ::testing::Types<
#if defined(__i386__) && !defined(__SSE2__)
    FastSet<Sse2Kernels, RunsSse2>,
#endif
#if defined(TEXTPLUG_HAVE_AVX2)
    FastSet<Avx2Kernels<true>, HasAvx2>, FastSet<Avx2Kernels<false>, HasAvx2>,
#endif
#if defined(TEXTPLUG_HAVE_AVX512)
    FastSet<Avx512Kernels, HasAvx512>,
#endif
    FastSet<PlainKernels, Always>>;

// Gives each instance of the typed suite a readable name. Whatever matches no branch is called
// "sse2", so a new set in FastSets needs a branch of its own.
struct SetName {
  template <class Set>
  static std::string GetName(int) {
    using K = typename Set::Kernels;
    if constexpr (std::is_same_v<K, PlainKernels>) return "plain";
#if defined(TEXTPLUG_HAVE_AVX2)
    if constexpr (std::is_same_v<K, Avx2Kernels<true>>) return "avx2";
    if constexpr (std::is_same_v<K, Avx2Kernels<false>>) return "avx2_without_pdep";
#endif
#if defined(TEXTPLUG_HAVE_AVX512)
    if constexpr (std::is_same_v<K, Avx512Kernels>) return "avx512";
#endif
    return "sse2";
  }
};

template <class Set>
class Simd : public ::testing::Test {
 protected:
  using Kernels = typename Set::Kernels;
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so instructions this processor lacks are
    // never reached, though the code for them is compiled in.
    if (!Set::Runs()) GTEST_SKIP() << "this processor cannot run the set";
  }
};
TYPED_TEST_SUITE(Simd, FastSets, SetName);

TYPED_TEST(Simd, ClassificationAgreesWithThePlainOne) {
  using Fast = typename TestFixture::Kernels;
  // The fixed seed repeats the same blocks on every run, so the round printed on a failure can be
  // reached again.
  std::mt19937 random(99);
  alignas(64) char block[64];
  for (int i = 0; i < 20000; ++i) {
    FillBlock(random, block);
    for (const bool cp932 : {true, false}) {
      const RawMasks fast = Fast::Classify(block, cp932);
      const RawMasks plain = PlainKernels::Classify(block, cp932);
      // Compares the whole struct by its bytes, so a mask added to RawMasks is covered with no
      // change here; padding would be compared too.
      ASSERT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0) << i;
    }
  }
}

TYPED_TEST(Simd, CompactionAgreesWithThePlainOne) {
  using Fast = typename TestFixture::Kernels;
  std::mt19937 random(7);
  alignas(64) char text[128];
  for (int i = 0; i < 20000; ++i) {
    FillBlock(random, text);
    FillBlock(random, text + 64);
    const std::uint64_t keep = RandomBits(random, i);
    const std::uint64_t toTab = RandomBits(random, i + 1);
    // No byte is asked to become both a tab and a space.
    const std::uint64_t toSpace = RandomBits(random, i + 2) & ~toTab;
    const auto kept = static_cast<std::size_t>(__builtin_popcountll(keep));
    char fast[64];
    char plain[64];
    ASSERT_EQ(Fast::Compact(text, keep, fast), kept);
    ASSERT_EQ(PlainKernels::Compact(text, keep, plain), kept);
    // Only the first `kept` bytes count here; what these forms leave behind them in the 64-byte
    // buffer is not checked.
    ASSERT_EQ(std::memcmp(fast, plain, kept), 0) << i;
    ASSERT_EQ(Fast::Rewrite(text, keep, toTab, toSpace, fast), kept);
    ASSERT_EQ(PlainKernels::Rewrite(text, keep, toTab, toSpace, plain), kept);
    ASSERT_EQ(std::memcmp(fast, plain, kept), 0) << i;

    // The last block's forms write the kept bytes and not one more.
    char last[65];
    // One fill serves both calls below: the first must leave last[kept] alone, so the '#' still
    // stands for the second. With all 64 bytes kept the mark is last[64], hence the 65th byte.
    std::memset(last, '#', sizeof last);
    ASSERT_EQ(Fast::CompactLast(text, keep, last), kept);
    ASSERT_EQ(PlainKernels::CompactLast(text, keep, plain), kept);
    ASSERT_EQ(std::memcmp(last, plain, kept), 0) << i;
    ASSERT_EQ(last[kept], '#') << i;
    ASSERT_EQ(Fast::RewriteLast(text, keep, toTab, toSpace, last), kept);
    ASSERT_EQ(PlainKernels::RewriteLast(text, keep, toTab, toSpace, plain), kept);
    ASSERT_EQ(std::memcmp(last, plain, kept), 0) << i;
    ASSERT_EQ(last[kept], '#') << i;
  }
}

// The bits of `bits` that `keep` selects, in order, one by one.
std::uint64_t KeptBits(std::uint64_t bits, std::uint64_t keep) {
  std::uint64_t kept = 0;
  int n = 0;
  for (int i = 0; i < 64; ++i) {
    // With bits 1010 and keep 0110, bit 1 gives a 1 at place 0 and bit 2 a 0 at place 1, so the
    // result is 01. n is at most 63 when it is used, so the shift stays defined.
    if ((keep >> i & 1) != 0) kept |= (bits >> i & 1) << n++;
  }
  return kept;
}

TYPED_TEST(Simd, MaskPrimitivesAgreeWithThePlainOnes) {
  using Fast = typename TestFixture::Kernels;
  std::mt19937 random(5);
  for (int i = 0; i < 50000; ++i) {
    const std::uint64_t keep = i % 11 == 0 ? 0 : RandomBits(random, i);
    const std::uint64_t bits = RandomBits(random, i + 3);
    // Held to the loop above and not to PlainKernels, which is itself one of the tested sets and
    // would only be compared with itself.
    ASSERT_EQ(Fast::CompactBits(bits, keep), KeptBits(bits, keep)) << i;
    const std::uint64_t ends = RandomBits(random, i + 4) & ~bits;
    ASSERT_EQ(Fast::RunsBefore(bits, ends), PlainKernels::RunsBefore(bits, ends)) << i;
    for (std::size_t phase = 0; phase < TabWidth; ++phase) {
      ASSERT_EQ(Fast::StopEnds(bits, phase), PlainKernels::StopEnds(bits, phase)) << i;
    }
    // Sparse bits, and none at all, as a line's tabs are.
    const std::uint64_t sparse = i % 7 == 0 ? 0 : bits & keep & ends;
    ASSERT_EQ(Fast::LowestBit(sparse), PlainKernels::LowestBit(sparse)) << i;
  }
}

TYPED_TEST(Simd, ExactCopiesAndFillsWriteExactlyTheirBytes) {
  using Fast = typename TestFixture::Kernels;
  std::vector<char> from(300);
  // The pattern repeats every 53 bytes, so a piece copied from 16, 32 or 64 bytes off differs.
  // None of its bytes is '#', the guard's value.
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<char>('A' + i % 53);
  const std::vector<char> spaces(300, ' ');
  for (std::size_t n = 0; n <= 260; ++n) {
    // One guard byte on each side of the n bytes written; at n = 0 the two guards touch and both
    // must stay.
    std::vector<char> to(n + 2, '#');
    Fast::CopyExact(to.data() + 1, from.data(), n);
    ASSERT_TRUE(to.front() == '#' && to.back() == '#') << n;
    ASSERT_EQ(std::memcmp(to.data() + 1, from.data(), n), 0) << n;
    std::fill(to.begin(), to.end(), '#');
    Fast::FillExact(to.data() + 1, ' ', n);
    ASSERT_TRUE(to.front() == '#' && to.back() == '#') << n;
    ASSERT_EQ(std::memcmp(to.data() + 1, spaces.data(), n), 0) << n;
  }
}

// Folding's tab rows, for the sets that work them out, against the row each lane stands for:
// a line that reaches the tab in stretch m of 6 columns stands at stop m + 1 past it.
template <class Kernels>
void ExpectTabRows(std::mt19937& random) {
  // A set without tab rows compiles to an empty body and passes with nothing checked.
  if constexpr (fold::HasTabRows<Kernels>) {
    using Rows = fold::TabRowsOf<Kernels>;
    unsigned char next[16];
    // Lanes and gap stay below 128 so that the largest sum, 127 + 127 + 1 = 255, still fits a
    // lane's byte.
    for (unsigned char& lane : next) lane = static_cast<unsigned char>(random() % 128);
    const std::size_t gap = random() % 128;
    typename Rows::TabRow row{};
    std::memcpy(&row, next, 16);
    unsigned char got[16];
    Rows::StoreTabRow(got, Rows::TabRowBefore(row, gap));
    for (std::size_t m = 0; m < 16; ++m) {
      const bool fits = m + 1 <= kLineStops;
      // Zero when the stop is past the line's last, since the unsigned subtraction could otherwise
      // wrap.
      const std::size_t room = fits ? FoldWidth - TabWidth * (m + 1) : 0;
      // When the gap is shorter than the room, the lane takes the next row's value at the stretch
      // the gap leads to, plus the gap and one for the tab. A gap of 0 in lane 2 gives next[3] +
      // 1. Otherwise it is room + 1, or 0 where no stop fits.
      const std::size_t expected = fits && gap < room
                                       ? next[(m + 1 + gap / TabWidth) % 16] + gap + 1
                                       : (fits ? room + 1 : 0);
      ASSERT_EQ(got[m], static_cast<unsigned char>(expected)) << "gap " << gap << " lane " << m;
    }
    Rows::StoreTabRow(got, Rows::CutTabRow());
    ASSERT_EQ(std::memcmp(got, fold::kTabRows.cut, 16), 0);

    // Event positions and the gaps between them.
    const std::uint64_t events = std::uint64_t{random()} << 32 | random();
    std::uint16_t listed[64 + 64] = {};
    const std::size_t n = Rows::ListBits(events, 640, listed);
    ASSERT_EQ(n, static_cast<std::size_t>(__builtin_popcountll(events)));
    std::size_t k = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      if ((events >> i & 1) != 0) {
        ASSERT_EQ(listed[k++], 640 + i);
      }
    }
    // An end mark past the last event, as the last gap is measured to listed[n]. Events lie in 640
    // to 703, so that gap is at least 900 - 703 - 1 = 196 and is the one that meets the cap of
    // 127; between two events it is at most 62.
    listed[n] = 900;
    std::uint16_t gaps[64 + 64];
    Rows::ListGaps(listed, n, gaps);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(gaps[i], std::min(listed[i + 1] - listed[i] - 1, 127)) << i;
    }
  }
}

TYPED_TEST(Simd, TabRowsAreTheLinesThatReachEachTab) {
  std::mt19937 random(3);
  // A failed ASSERT returns only from the helper, so later rounds still run.
  for (int i = 0; i < 20000; ++i) ExpectTabRows<typename TestFixture::Kernels>(random);
}

}  // namespace
}  // namespace textplug

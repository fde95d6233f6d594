// The host's line-end conversions and counts with every set this processor can run, held to
// plain walks of the text: hand cases with line ends at the edges of vectors and blocks, and
// random texts of every length up to a few blocks. Each text ends where an inaccessible page
// begins, and each result has exactly the room it needs before another, so that a read or write
// past either crashes the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/line_ends.h"
#include "tests/guarded_buffer.h"

namespace {

using textplug::host::CanRun;
using textplug::host::LineEndKernels;
using textplug::host::LineEndKernelsOf;
using textplug::host::LineEndSet;
using textplug::testing::GuardedBuffer;

namespace plain {

std::string LfToCrLf(std::string_view text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
  return out;
}

std::string CrLfToLf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) != "\r\n") out += text[i];
  }
  return out;
}

// Each LF's line end, line after line: 1 for a bare LF, 0 for a CR LF.
std::vector<std::uint8_t> Kinds(std::string_view text) {
  std::vector<std::uint8_t> kinds;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') kinds.push_back(i > 0 && text[i - 1] == '\r' ? 0 : 1);
  }
  return kinds;
}

// Only the CR LFs of the lines whose `lf` has bit 0 set made LFs.
std::string CrLfToLfWhere(std::string_view text, const std::vector<std::uint8_t>& lf) {
  std::string out;
  std::size_t line = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool drop = text.substr(i, 2) == "\r\n" && line < lf.size() && (lf[line] & 1) != 0;
    if (!drop) out += text[i];
    if (text[i] == '\n') ++line;
  }
  return out;
}

}  // namespace plain

std::vector<LineEndSet> RunnableSets() {
  std::vector<LineEndSet> sets;
  for (const LineEndSet set : textplug::host::kLineEndSets) {
    if (CanRun(set)) sets.push_back(set);
  }
  return sets;
}

// `text` in a buffer of its own size that ends at an inaccessible page.
GuardedBuffer Guarded(std::string_view text) {
  GuardedBuffer buffer(text.size());
  if (!text.empty()) std::memcpy(buffer.data(), text.data(), text.size());
  return buffer;
}

// Whether every set makes `text`'s CR LFs LFs as the plain walks do, into another buffer and in
// place: all of them, all of them noting each line's end, and those of the lines that `which`
// chooses.
::testing::AssertionResult CrLfsAsPlain(std::string_view text, const LineEndKernels& k,
                                        const std::vector<std::uint8_t>& which) {
  const std::string lf = plain::CrLfToLf(text);
  const std::vector<std::uint8_t> kinds = plain::Kinds(text);
  const std::string chosen = plain::CrLfToLfWhere(text, which);
  for (const bool inPlace : {false, true}) {
    const GuardedBuffer in = Guarded(text);
    const GuardedBuffer apart(text.size());
    char* const out = inPlace ? in.data() : apart.data();
    const std::string_view guarded(in.data(), text.size());
    if (std::string_view(out, k.crLfToLf(guarded, out)) != lf) {
      return ::testing::AssertionFailure() << "all CR LFs to LF differ, in place " << inPlace;
    }
    std::memcpy(in.data(), text.data(), text.size());
    std::vector<std::uint8_t> noted = {7};  // appended to what it holds
    if (std::string_view(out, k.crLfToLfNoting(guarded, out, noted)) != lf || noted != [&] {
          std::vector<std::uint8_t> expected = {7};
          expected.insert(expected.end(), kinds.begin(), kinds.end());
          return expected;
        }()) {
      return ::testing::AssertionFailure()
             << "CR LFs to LF noting their lines differ, in place " << inPlace;
    }
    std::memcpy(in.data(), text.data(), text.size());
    if (std::string_view(out, k.crLfToLfWhere(guarded, out, which)) != chosen) {
      return ::testing::AssertionFailure() << "chosen CR LFs to LF differ, in place " << inPlace;
    }
  }
  return ::testing::AssertionSuccess();
}

// Whether every runnable set converts and counts `text` as the plain walks do.
::testing::AssertionResult AsPlain(std::string_view text) {
  const std::string crLf = plain::LfToCrLf(text);
  // Which lines' CR LFs to make LFs: bit 0 of a value for each line, a few lines short of all or
  // past them, with the other bits that the pipeline sets.
  std::mt19937 random(static_cast<std::mt19937::result_type>(text.size()));
  const std::size_t lines = plain::Kinds(text).size() + 2;
  std::vector<std::uint8_t> which(lines - std::min<std::size_t>(lines, random() % 5));
  for (std::uint8_t& value : which) value = static_cast<std::uint8_t>(random() % 4);
  std::size_t lfs = 0;
  std::size_t crLfs = 0;
  std::size_t crLfsAfterCr = 0;  // when the byte before the text is a CR
  const std::size_t nul = text.find('\0');
  std::size_t lfsBeforeNul = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ++lfs;
    if (i > 0 && text[i - 1] == '\r') ++crLfs;
    if (i == 0 || text[i - 1] == '\r') ++crLfsAfterCr;
    if (i < nul) ++lfsBeforeNul;
  }
  const GuardedBuffer in = Guarded(text);
  const std::string_view guarded(in.data(), text.size());
  for (const LineEndSet set : RunnableSets()) {
    const LineEndKernels& k = LineEndKernelsOf(set);
    const std::string_view name = textplug::host::LineEndSetName(set);
    GuardedBuffer out(crLf.size());
    const std::size_t crLfLength = k.lfToCrLf(guarded, out.data());
    if (std::string_view(out.data(), crLfLength) != crLf) {
      return ::testing::AssertionFailure() << name << ": LF to CR LF differs";
    }
    if (::testing::AssertionResult converted = CrLfsAsPlain(text, k, which); !converted) {
      return converted << " (" << name << ")";
    }
    const textplug::host::LineEndTally tally = k.countLineEnds(guarded, false);
    const textplug::host::LineEndTally afterCr = k.countLineEnds(guarded, true);
    if (tally.lfs != lfs || tally.crLfs != crLfs || afterCr.lfs != lfs ||
        afterCr.crLfs != crLfsAfterCr) {
      return ::testing::AssertionFailure()
             << name << ": counts " << tally.lfs << " LFs, " << tally.crLfs << " CR LFs ("
             << afterCr.crLfs << " after a CR), not " << lfs << ", " << crLfs << " ("
             << crLfsAfterCr << ")";
    }
    const textplug::host::NulSearch search = k.findNul(guarded);
    if (search.nul != nul || search.lfsBefore != lfsBeforeNul) {
      return ::testing::AssertionFailure()
             << name << ": finds the NUL at " << search.nul << " after " << search.lfsBefore
             << " LFs, not at " << nul << " after " << lfsBeforeNul;
    }
  }
  return ::testing::AssertionSuccess();
}

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// `length` bytes of `filler` with `put` at each of `at`.
std::string With(std::size_t length, std::string_view put, const std::vector<std::size_t>& at,
                 char filler = 'x') {
  std::string text(length, filler);
  for (const std::size_t where : at) {
    for (std::size_t i = 0; i < put.size(); ++i) text[where + i] = put[i];
  }
  return text;
}

TEST(LineEnds, EdgeCasesAsThePlainWalk) {
  std::vector<std::string> texts = {
      "",
      "\n",
      "\r",
      "\r\n",
      "\n\r",
      "\r\r\n",
      "\r\n\n",
      std::string(300, '\n'),  // a run of LFs
      std::string(300, '\r'),  // lone CRs only
      std::string(150, 'a') + std::string(150, '\n'),
      With(300, "\r\n", {}),                   // no line end at all
      With(300, "\r\n", {298}),                // CR LF at the very end
      With(300, "\r", {299}),                  // a CR at the end of the text
      With(300, "\r", {10, 100, 200}),         // lone CRs
      With(300, std::string(1, '\0'), {0}),    // a NUL first
      With(300, std::string(1, '\0'), {299}),  // and last
      With(300, "\xE3\x81\x82\n", {50, 120}),  // multibyte text beside its line ends
      // CR LFs enough to put the output a block behind the text, and lines after that
      Repeat("a\r\n", 100) + With(300, "\r\n", {70, 200}),
      Repeat("\r\n", 70) + Repeat("\r\r\n\n", 30),
  };
  // An LF, a CR LF, a CR LF cut between two vectors or blocks, and a NUL at the edges of 16-,
  // 32- and 64-byte vectors and of two blocks, in texts that end there or run on.
  for (const std::size_t at : {15U, 16U, 31U, 32U, 63U, 64U, 127U, 128U, 191U, 192U}) {
    for (const std::size_t length : {at + 1, at + 2, at + 70, 2 * at + 1, std::size_t{400}}) {
      texts.push_back(With(length, "\n", {at}));
      if (at + 2 <= length) texts.push_back(With(length, "\r\n", {at}));
      texts.push_back(With(length, "\r", {at}));
      texts.push_back(With(length, std::string(1, '\0'), {at}, '\n'));
      texts.push_back(With(length, "\r\n", {at > 0 ? at - 1 : 0}, '\n'));
    }
  }
  for (const std::string& text : texts) {
    EXPECT_TRUE(AsPlain(text)) << "text of " << text.size()
                               << " bytes: " << ::testing::PrintToString(text);
  }
}

TEST(LineEnds, RandomTextsAsThePlainWalk) {
  // Texts of every length up to six blocks, and some longer, most bytes from a few that make
  // line ends, lone CRs and runs of them likely.
  std::mt19937 random(1964);
  const char kBytes[] = {'\n', '\r', 'a', ' ', '\x82', '\0'};
  for (std::size_t length = 0; length < 4000; length += length < 400 ? 1 : 97) {
    for (int round = 0; round < 3; ++round) {
      std::string text(length, 'a');
      const auto density =
          static_cast<unsigned>(1 + random() % 40);  // one in this many bytes is one of kBytes
      const unsigned kinds = round == 0 ? 2 : round == 1 ? 5 : 6;  // NULs only in the last
      for (char& c : text) {
        if (random() % density == 0) c = kBytes[random() % kinds];
      }
      ASSERT_TRUE(AsPlain(text)) << "length " << length << ", round " << round;
    }
  }
}

// The places after a count of bytes that are not part of a line end, as a walk byte by byte
// finds them, in texts of line ends, lone CRs and LFs: a place that would fall inside a CR LF
// goes past it, and a count beyond the text gives its size.
TEST(LineEnds, KeptBytesAsAWalk) {
  const auto walk = [](std::string_view text, std::size_t kept) {
    std::size_t at = 0;
    for (std::size_t seen = 0; seen < kept && at < text.size();) {
      if (text.substr(at, 2) == "\r\n") {
        at += 2;
      } else {
        ++at;
        ++seen;
      }
    }
    return at;
  };
  EXPECT_EQ(textplug::host::KeptBytes("ab\r\ncd").Past(3), 5U);  // not between the CR and LF
  std::mt19937 random(70);
  const char kBytes[] = {'\r', '\n', 'a', 'b'};
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 300, 'a');
    for (char& c : text) c = kBytes[random() % 4];
    textplug::host::KeptBytes places(text);
    for (std::size_t kept = 0; kept <= text.size() + 2; kept += random() % 9) {
      ASSERT_EQ(places.Past(kept), walk(text, kept)) << "kept " << kept << " of " << text;
    }
  }
}

}  // namespace

// The host's line-end conversions and counts with every set this processor can run, held to
// plain walks of the text (tests/line_end_walk.h): hand cases with line ends at the edges of
// vectors and blocks, and random texts of every length up to a few blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/line_end_walk.h"

namespace {

// Whether every runnable set converts and counts `text` as the plain walks do.
::testing::AssertionResult AsPlain(std::string_view text) {
  // Which lines' CR LFs to make LFs: bit 0 of a value for each line, a few lines short of all or
  // past them, with the other bits that the pipeline sets.
  std::mt19937 random(static_cast<std::mt19937::result_type>(text.size()));
  const std::size_t lines = textplug::testing::line_end_walk::Kinds(text).size() + 2;
  std::vector<std::uint8_t> which(lines - std::min<std::size_t>(lines, random() % 5));
  for (std::uint8_t& value : which) value = static_cast<std::uint8_t>(random() % 4);
  const std::string differs = textplug::testing::LineEndsDiffer(text, which);
  if (differs.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differs;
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

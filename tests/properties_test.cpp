// Properties of the commands over a few thousand generated texts, each run with a fixed seed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "plugin/textplug.h"
#include "tests/case_file.h"
#include "tests/module_fixture.h"
#include "tests/text_generator.h"
#include "tests/text_walk.h"
#include "text/char_class.h"
#include "text/columns.h"
#include "text/scanner.h"

namespace textplug::testing {
namespace {

constexpr int kTexts = 3000;

// Ends the last line with CR LF like the others, as expansion does to a text whose last line has
// no end.
std::string WithLineEnds(const std::vector<std::string_view>& lines) {
  std::string text;
  for (const std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Compares the two expansions and not the compressed text itself, since different mixes of tabs
// and spaces can reach the same column: a tab from column 4 and two spaces both end at 6.
TEST(Tabs, ExpandingTheCompressedTextKeepsEveryColumn) {
  TextGenerator generator(2026);
  for (int i = 0; i < kTexts; ++i) {
    const std::string text = generator.Text({.onlySpacesAndTabs = true});
    const std::string compressed = RunCommand(TEXTPLUG_COMPRESS_TABS, text);
    ASSERT_EQ(RunCommand(TEXTPLUG_EXPAND_TABS, compressed), RunCommand(TEXTPLUG_EXPAND_TABS, text))
        << cases::Printable(text);
  }
}

TEST(Tabs, CompressionNeverLengthensALine) {
  TextGenerator generator(7);
  for (int i = 0; i < kTexts; ++i) {
    const std::string text = generator.Text({});
    const auto in = Lines(text);
    // Kept in a named string because Lines gives views, which must not outlive the text they point
    // into.
    const std::string compressed = RunCommand(TEXTPLUG_COMPRESS_TABS, text);
    const auto out = Lines(compressed);
    ASSERT_EQ(out.size(), in.size()) << cases::Printable(text);
    for (std::size_t k = 0; k < in.size(); ++k) {
      ASSERT_LE(out[k].size(), in[k].size()) << cases::Printable(text);
      ASSERT_EQ(Columns(out[k]), Columns(in[k])) << cases::Printable(text);
    }
  }
}

TEST(Tabs, ExpandingATextWithoutTabsOnlyEndsItsLastLine) {
  TextGenerator generator(11);
  for (int i = 0; i < kTexts; ++i) {
    const std::string text = generator.Text({.tabs = false});
    if (text.find('\t') != std::string::npos) continue;  // a tab as a second byte is no tab
    ASSERT_EQ(RunCommand(TEXTPLUG_EXPAND_TABS, text), WithLineEnds(Lines(text)))
        << cases::Printable(text);
  }
}

TEST(Tabs, ExpansionReachesItsPublishedBoundOnATextOfTabs) {
  for (const std::size_t n : {1u, 5u, 1000u}) {
    const std::string tabs(n, '\t');
    // The added one is the NUL: 5 tabs give 30 spaces and CR LF, so 33 bytes with it.
    EXPECT_EQ(RunCommand(TEXTPLUG_EXPAND_TABS, tabs).size() + 1,
              MaxResultSize(TEXTPLUG_EXPAND_TABS, n));
  }
}

TEST(Tabs, RewriteRunEqualsTabsToEachStopThenSpaces) {
  for (std::size_t start = 0; start < 40; ++start) {
    for (std::size_t end = start + 1; end < 60; ++end) {
      char out[64];
      const std::size_t n = reference::RewriteRun(out, 0, start + 1, end);
      std::string expected;
      std::size_t column = start;
      // From column 4 to 13, the stops at 6 and 12 each take a tab and one space is left. The loop
      // relies on NextTabStop giving a column past its argument, even when that is itself a stop.
      while (NextTabStop(column) <= end) {
        expected += '\t';
        column = NextTabStop(column);
      }
      expected += std::string(end - column, ' ');
      ASSERT_EQ(std::string(out, n), expected) << start << ".." << end;
    }
  }
}

TEST(Tabs, AMillionTabsExpandToSixMillionSpaces) {
  EXPECT_EQ(RunCommand(TEXTPLUG_EXPAND_TABS, std::string(1'000'000, '\t')),
            std::string(6'000'000, ' ') + "\r\n");
}

TEST(Fold, KeepsEveryCharacterInOrderOnLinesOfAtMost70Columns) {
  TextGenerator generator(70);
  for (int i = 0; i < kTexts; ++i) {
    const std::string text = generator.Text({});
    const std::string folded = RunCommand(TEXTPLUG_FOLD, text);
    for (const std::string_view line : Lines(folded)) {
      ASSERT_LE(Columns(line), FoldWidth) << cases::Printable(text);
      ASSERT_FALSE(line.empty()) << cases::Printable(text);
    }
    // Equal character sequences mean no two-byte character was split and none was lost.
    ASSERT_EQ(Characters(folded), Characters(text)) << cases::Printable(text);
    // Folding its own output must change nothing: a line left at 69 columns because a two-column
    // character would have made 71 is neither cut nor refilled.
    ASSERT_EQ(RunCommand(TEXTPLUG_FOLD, folded), folded) << cases::Printable(text);
  }
}

TEST(Fold, ReachesItsPublishedBoundOnATextOfTabs) {
  // Eleven tabs reach column 66 and a twelfth would reach 72, past the width of 70, so multiples
  // of 11 fill every line: 22 tabs make two lines, 26 bytes with their CR LF and 27 with the NUL.
  for (const std::size_t n : {11u, 22u, 1100u}) {
    const std::string tabs(n, '\t');
    EXPECT_EQ(RunCommand(TEXTPLUG_FOLD, tabs).size() + 1, MaxResultSize(TEXTPLUG_FOLD, n));
  }
}

TEST(AllCommands, RunningTwiceGivesTheSameResultAsOnce) {
  TextGenerator generator(3);
  for (int i = 0; i < kTexts; ++i) {
    const std::string text = generator.Text({});
    // Folding is held to the same rule in its own test above.
    for (const int command : {TEXTPLUG_TRIM_LEADING, TEXTPLUG_TRIM_TRAILING, TEXTPLUG_EXPAND_TABS,
                              TEXTPLUG_SQUEEZE_EMPTY}) {
      const std::string once = RunCommand(command, text);
      ASSERT_EQ(RunCommand(command, once), once) << command << ": " << cases::Printable(text);
    }
  }
}

TEST(AllCommands, ALineOfTenMillionBytesComesThroughWhole) {
  std::string line;
  for (int i = 0; i < 1'000'000; ++i) line += "ab\x82\xA0 \x81\x40\tcd";
  const std::string text = "  " + line + "  \r\n";
  EXPECT_EQ(RunCommand(TEXTPLUG_TRIM_LEADING, text), line + "  \r\n");
  EXPECT_EQ(RunCommand(TEXTPLUG_TRIM_TRAILING, text), "  " + line + "\r\n");
  EXPECT_EQ(RunCommand(TEXTPLUG_SQUEEZE_EMPTY, text), text);
  const std::string blanksDeleted = RunCommand(TEXTPLUG_DELETE_BLANKS, text);
  // Each ten-byte unit holds four blank bytes (a space, a two-byte ideographic space, a tab) and
  // loses three; the 4 is the spaces at both ends. From 10,000,006 bytes, 7,000,002 remain.
  EXPECT_EQ(blanksDeleted.size(), text.size() - 4 - std::size_t{1'000'000} * 3);
  EXPECT_EQ(Characters(RunCommand(TEXTPLUG_FOLD, text)), Characters(text));
  // Expansion and compression may change the bytes, so the width is what can be compared with the
  // original line.
  EXPECT_EQ(Columns(Lines(RunCommand(TEXTPLUG_EXPAND_TABS, text))[0]), Columns(Lines(text)[0]));
  EXPECT_EQ(Columns(Lines(RunCommand(TEXTPLUG_COMPRESS_TABS, text))[0]), Columns(Lines(text)[0]));
}

}  // namespace
}  // namespace textplug::testing

// Every command against its plain character walk, on generated texts of every length around the
// scanner's block edges.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "plugin/textplug.h"
#include "tests/case_file.h"
#include "tests/guarded_buffer.h"
#include "tests/text_generator.h"

namespace textplug::testing {
namespace {

// Runs `command` on `input` starting `offset` bytes into a block, or with its NUL on the last
// byte before an inaccessible page when `offset` is kAtPageEnd; the result ends at another.
constexpr std::size_t kAtPageEnd = 64;

std::string Run(void (*command)(char*, const char*), int index, const std::string& input,
                std::size_t offset) {
  const GuardedRun run =
      RunGuarded(command, input, MaxResultSize(index, input.size()), kAtPageEnd - offset);
  EXPECT_TRUE(run.terminated && run.inputKept) << "command " << index;
  return run.result;
}

void ExpectSame(const std::string& text, std::size_t offset) {
  for (int index = 0; index < TEXTPLUG_COMMAND_COUNT; ++index) {
    const auto i = static_cast<std::size_t>(index);
    const std::string expected = Run(reference::CommandHandlers[i], index, text, 0);
    for (const std::size_t at : {offset, kAtPageEnd}) {
      ASSERT_EQ(cases::Printable(Run(CommandHandlers[i], index, text, at)),
                cases::Printable(expected))
          << "command " << index << " on \"" << cases::Printable(text) << "\"";
    }
  }
}

TEST(FastPath, AgreesWithTheCharacterWalkOnGeneratedTexts) {
  TextGenerator generator(1234);
  for (int i = 0; i < 3000; ++i) ExpectSame(generator.Text({}), static_cast<std::size_t>(i % 64));
}

TEST(FastPath, AgreesOnLongTexts) {
  // Tens of kilobytes, so that a command that works through a text in batches of a few
  // kilobytes meets every kind of piece at a batch's edge.
  TextGenerator generator(4321);
  for (int i = 0; i < 40; ++i) {
    std::string text;
    while (text.size() < 40000) text += generator.Text({});
    ExpectSame(text, static_cast<std::size_t>(i % 64));
  }
}

TEST(FastPath, AgreesOnLongTextsWithNoForcedBreak) {
  // Tens of kilobytes with no lone lead byte and no CR or LF outside a line end, so that no byte
  // is forced onto a new line, and with tabs from sparse to dense: folding finds its lines from
  // tab rows in some batches and run of tabs by run of tabs in others.
  const std::string pieces[] = {"abc",      "wwwwwwwwwwwww", " ",       "\r\n", "\x82\xA0\x88\x9F",
                                "\x83\x41", "\xB1\xDF",      "\x81\x40"};
  std::mt19937 random(97);
  for (int i = 0; i < 24; ++i) {
    const auto tabsIn = static_cast<std::uint32_t>(2 + 6 * (i % 4));  // one piece in 2 to 20
    std::string text;
    while (text.size() < 40000) {
      text += random() % tabsIn == 0 ? std::string(1 + random() % 3, '\t')
                                     : pieces[random() % std::size(pieces)];
    }
    ExpectSame(text, static_cast<std::size_t>(i % 64));
  }
}

TEST(FastPath, AgreesAtEveryLengthAroundTheBlockEdges) {
  const std::string pieces[] = {" ", "\t", "\r\n", "\x81\x40", "\x81", "@", "a", "\r", "\x82\xA0"};
  for (const std::string& piece : pieces) {
    for (const std::string& tail : pieces) {
      for (std::size_t n = 0; n < 70; ++n) {
        std::string text;
        while (text.size() < n) text += piece;
        ExpectSame(text + tail, (n * 7) % 64);
        ExpectSame(std::string("x").append(text).append(tail).append("y"), 0);
      }
    }
  }
}

TEST(FastPath, FillsTheResultToItsLastByteWithoutWritingPastIt) {
  // Texts whose result takes nearly all of its published room (tabs grow sixfold, tabs fold
  // into the most lines), ending just after a whole block, at every offset within a block.
  for (std::size_t tabs = 60; tabs < 200; ++tabs) {
    for (const std::string tail : {"", "x", "\r\n", "\tx"}) {
      ExpectSame(std::string(tabs, '\t') + tail, tabs % 64);
    }
  }
}

}  // namespace
}  // namespace textplug::testing

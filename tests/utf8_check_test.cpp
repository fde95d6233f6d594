// The host's UTF-8 check with every set this processor can run, held to the C library's decoder:
// hand cases at every place in a block, a bad byte at every place of a window, every pair of
// bytes across the boundaries of vectors and blocks, and random texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/utf8_check.h"

namespace {

using textplug::host::CanRun;
using textplug::host::FindInvalidUtf8With;
using textplug::host::kUtf8CheckSets;
using textplug::host::Utf8CheckSet;
using textplug::host::Utf8CheckSetName;

constexpr std::size_t kValid = std::string_view::npos;

std::vector<Utf8CheckSet> RunnableSets() {
  std::vector<Utf8CheckSet> sets;
  for (const Utf8CheckSet set : kUtf8CheckSets) {
    if (CanRun(set)) sets.push_back(set);
  }
  return sets;
}

std::string Offset(std::size_t at) { return at == kValid ? "none" : std::to_string(at); }

// Whether every set finds the fault in `text` where the C library does, and that is `expected`.
::testing::AssertionResult FaultAt(const std::string& text, std::size_t expected) {
  const std::size_t reference = textplug::host::reference::FindInvalidUtf8(text);
  if (reference != expected) {
    return ::testing::AssertionFailure()
           << "the C library finds " << Offset(reference) << ", not " << Offset(expected);
  }
  for (const Utf8CheckSet set : RunnableSets()) {
    const std::size_t found = FindInvalidUtf8With(set, text);
    if (found != expected) {
      return ::testing::AssertionFailure()
             << "the " << Utf8CheckSetName(set) << " set finds " << Offset(found)
             << ", the C library " << Offset(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

// Whether every set finds the fault in `text` where the C library does.
::testing::AssertionResult AsReference(const std::string& text) {
  return FaultAt(text, textplug::host::reference::FindInvalidUtf8(text));
}

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

struct HandCase {
  const char* name;
  std::string_view text;
  std::size_t fault;  // kValid for valid text
};

constexpr HandCase kHandCases[] = {
    {"ASCII", "plain text\r\n", kValid},
    {"every length", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     kValid},
    {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x80\x80", kValid},
    {"last before the surrogates", "\xED\x9F\xBF", kValid},
    {"first after the surrogates", "\xEE\x80\x80", kValid},
    {"lone continuation", "a\x80z", 1},
    {"continuation after ASCII", "ab\xBF", 2},
    {"one continuation too many", "\xC3\xA9\xA9", 2},
    {"two too many after three bytes", "\xE3\x81\x82\x82\x82", 3},
    {"overlong of two bytes, C0", "\xC0\x80", 0},
    {"overlong of two bytes, C1", "x\xC1\xBF", 1},
    {"overlong of three bytes", "\xE0\x80\xAF", 0},
    {"overlong of three bytes, highest", "\xE0\x9F\xBF", 0},
    {"overlong of four bytes", "\xF0\x80\x80\xAF", 0},
    {"overlong of four bytes, highest", "\xF0\x8F\xBF\xBF", 0},
    {"first surrogate", "ab\xED\xA0\x80", 2},
    {"last surrogate", "\xED\xBF\xBF", 0},
    {"just past U+10FFFF", "\xF4\x90\x80\x80", 0},
    {"F5", "\xF5\x80\x80\x80", 0},
    {"F5 with a high second byte", "\xF5\x90\x80\x80", 0},
    {"F8", "\xF8\x88\x80\x80\x80", 0},
    {"FF", "z\xFF", 1},
    {"FE", "\xFE", 0},
    {"lead then ASCII", "\xC3z", 0},
    {"three bytes cut after two", "\xE3\x81z", 0},
    {"four bytes cut after three", "\xF0\x9F\x98z", 0},
    {"lead then lead", "\xE3\x81\xE3\x81\x82", 0},
    {"ends after a lead", "ab\xC3", 2},
    {"ends after two of three", "ab\xE3\x81", 2},
    {"ends after three of four", "ab\xF0\x9F\x98", 2},
    {"ends after one of four", "\xF0", 0},
    {"fault after an overlong-looking valid one", "\xE0\xA0\x80\x80", 3},
};

TEST(Utf8Check, HandCasesAnywhereInABlock) {
  // Each case after valid text of every length around the vectors' and blocks' edges, of ASCII
  // and of three-byte characters, then alone or before more text.
  const std::string japanese = Repeat("\xE3\x81\x82", 60);
  for (const HandCase& c : kHandCases) {
    for (std::size_t before = 0; before < 140; ++before) {
      for (const bool ascii : {true, false}) {
        const std::string prefix =
            ascii ? std::string(before, 'a') : japanese.substr(0, 3 * before);
        for (const std::string_view after : {"", "a", "\xE3\x81\x82", "The rest of the text."}) {
          const std::string text = prefix + std::string(c.text) + std::string(after) +
                                   (after.empty() ? "" : Repeat(after, 70));
          ASSERT_TRUE(FaultAt(text, c.fault == kValid ? kValid : prefix.size() + c.fault))
              << c.name << " after " << prefix.size() << " bytes";
        }
      }
    }
  }
}

TEST(Utf8Check, BadByteAtEveryPlaceOfAWindow) {
  // A text of characters of every length, with a byte replaced or put in at every place of its
  // first 128 bytes and a little beyond.
  const std::string text = Repeat("a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80z\n", 24);
  for (const char bad : {'\x80', '\xBF', '\xC0', '\xC3', '\xE3', '\xED', '\xF0', '\xF5', '\xFF'}) {
    for (std::size_t at = 0; at < 140; ++at) {
      std::string replaced = text;
      replaced[at] = bad;
      ASSERT_TRUE(AsReference(replaced)) << "replaced at " << at;
      std::string inserted = text;
      inserted.insert(at, 1, bad);
      ASSERT_TRUE(AsReference(inserted)) << "inserted at " << at;
    }
  }
}

TEST(Utf8Check, FaultAfterALongValidRun) {
  // Runs of one character, of lengths that end them at several places in a block.
  for (const std::string_view piece : {"a", "\xE3\x81\x82", "\xC3\xA9", "\xF0\x9F\x98\x80"}) {
    for (const std::size_t length : {100000U, 100001U, 100031U, 100063U, 100064U}) {
      const std::string run =
          std::string(length % piece.size(), 'a') + Repeat(piece, length / piece.size());
      EXPECT_TRUE(FaultAt(run, kValid)) << "a valid run of " << length;
      for (const std::string_view fault : {"\xFF", "\x80", "\xE3\x81", "\xED\xA0\x80"}) {
        std::string text = run;
        text += fault;
        EXPECT_TRUE(FaultAt(text, run.size())) << "at the end of a run of " << length;
        text += std::string(200, 'x');
        EXPECT_TRUE(FaultAt(text, run.size())) << "before ASCII after a run of " << length;
        text += run;
        EXPECT_TRUE(FaultAt(text, run.size())) << "before another run after one of " << length;
      }
    }
  }
}

TEST(Utf8Check, CharacterAcrossABlockBoundary) {
  // A character whole or cut short at every place around the first two block boundaries, then a
  // block of ASCII (which the vector check passes over) or of other characters.
  for (const std::string_view character : {"\xC3\xA9", "\xE3\x81\x82", "\xF0\x9F\x98\x80"}) {
    for (std::size_t before = 56; before < 136; ++before) {
      for (std::size_t kept = 1; kept <= character.size(); ++kept) {
        for (const std::string_view after : {"x", "\xE3\x81\x82"}) {
          const std::string text = std::string(before, 'a') +
                                   std::string(character.substr(0, kept)) +
                                   Repeat(after, 200 / after.size());
          ASSERT_TRUE(FaultAt(text, kept == character.size() ? kValid : before))
              << kept << " bytes after " << before;
        }
      }
    }
  }
}

TEST(Utf8Check, EveryPairOfBytesAcrossVectorsAndBlocks) {
  // Every two bytes, after valid text that puts them on either side of a 16-, 32- and 64-byte
  // boundary, before a character of three bytes and ASCII.
  for (const std::size_t before : {15U, 31U, 63U}) {
    for (unsigned first = 0x01; first < 0x100; ++first) {
      for (unsigned second = 0x01; second < 0x100; ++second) {
        std::string text(before, 'a');
        text += static_cast<char>(first);
        text += static_cast<char>(second);
        text += "\xE3\x81\x82";
        text += std::string(70, 'b');
        ASSERT_TRUE(AsReference(text)) << "bytes " << first << " " << second << " after " << before;
      }
    }
  }
}

TEST(Utf8Check, RandomTexts) {
  // Characters of every length with now and then a random byte, some texts long enough for many
  // blocks; with the pieces' ends at random, many of the faults are characters cut short.
  static const char* const kPieces[] = {"a",
                                        "0123456789",
                                        "\n",
                                        "\xC3\xA9",
                                        "\xE3\x81\x82",
                                        "\xE3\x80\x80",
                                        "\xF0\x9F\x98\x80",
                                        "\xEF\xBB\xBF",
                                        "\xED\x9F\xBF",
                                        "\xF4\x8F\xBF\xBF"};
  std::mt19937 random(22);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t pieces = random() % 8 == 0 ? random() % 3000 : random() % 100;
    const auto badOneIn = 1 + random() % 2000;
    for (std::size_t i = 0; i < pieces; ++i) {
      if (random() % badOneIn == 0) {
        text += static_cast<char>(random() % 256);
      } else {
        text += kPieces[random() % std::size(kPieces)];
      }
    }
    if (random() % 4 == 0) text.resize(random() % (text.size() + 1));
    ASSERT_TRUE(AsReference(text)) << "round " << round;
  }
}

}  // namespace

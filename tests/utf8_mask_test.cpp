// UTF-8 through the module masked byte for byte, and blanks deleted, lines trimmed, tabs expanded
// and lines folded straight on the text: for the commands that only delete, for tab expansion and
// for folding, the same result as through stand-ins, on texts of every kind of character and with
// every character at the edges of the blocks, with every set this processor can run; and a result
// that does not fit its text is refused.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/clusters.h"
#include "host/code_points.h"
#include "host/module.h"
#include "host/utf8.h"
#include "host/utf8_fold.h"
#include "host/utf8_mask.h"
#include "host/utf8_tabs.h"
#include "host/utf8_trim.h"
#include "plugin/textplug.h"
#include "tests/through_stand_ins.h"
#include "tests/utf8_characters.h"

namespace {

using textplug::host::Bytes;
using textplug::host::MaskSet;
using textplug::host::MaskSetName;
using textplug::host::Module;
using textplug::testing::ThroughStandIns;

const int kDeletingCommands[] = {TEXTPLUG_TRIM_LEADING, TEXTPLUG_TRIM_TRAILING,
                                 TEXTPLUG_DELETE_BLANKS, TEXTPLUG_SQUEEZE_EMPTY};

std::vector<MaskSet> RunnableSets() {
  std::vector<MaskSet> sets;
  for (const MaskSet set : textplug::host::kMaskSets) {
    if (textplug::host::CanRun(set)) sets.push_back(set);
  }
  return sets;
}

const Module& LoadedModule() {
  static Module module;
  static const bool loaded = [] {
    std::string error;
    const bool ok = module.Load(TEXTPLUG_MODULE, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }();
  (void)loaded;
  return module;
}

// The way back as the host takes it, told whether a space of the text is part of a larger
// character; the same as it gives when it looks for itself.
std::string Masked(MaskSet set, const Module& module, int command, std::string_view text, bool lf) {
  Bytes given;
  bool joins = true;
  EXPECT_TRUE(textplug::host::MaskForModuleWith(set, text, lf, given, &joins));
  const std::string result = textplug::testing::RunOnModule(module, command, given, lf);
  Bytes out;
  EXPECT_TRUE(textplug::host::UnmaskFromModuleWith(set, result, text, out, joins));
  Bytes looked;
  EXPECT_TRUE(textplug::host::UnmaskFromModuleWith(set, result, text, looked));
  EXPECT_EQ(out.view(), looked.view()) << MaskSetName(set);
  return std::string(out.view());
}

// White space of every kind next to characters of every kind: marks that join what comes
// before them, a mark that joins what follows, emoji with modifiers and joiners, flags, jamo,
// and long runs, where the masking takes sixteen bytes at a time.
std::string Text(std::mt19937& random, bool lf) {
  static const char* const kPieces[] = {
      " ",
      "  ",
      "\t",
      "\n",
      "\v",
      "\xE3\x80\x80",
      "a",
      "0123456789ab",
      "\xE3\x81\x82",
      "\xE6\xBC\xA2",
      "\xC3\xA9",
      "\xEF\xBD\xB1",
      "\xF0\x9F\x98\x80",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87",
      "\xCC\x88",                              // a combining diaeresis
      "\xE3\x82\x99",                          // a combining dakuten
      "\xEF\xBE\x9E",                          // a half-width voiced mark, a character of its own
      "\xE0\xA4\x83",                          // a spacing mark
      "\xD8\x80",                              // a mark prepended to what follows
      "\xE2\x80\x8D",                          // a zero-width joiner
      "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",      // thumbs up with a skin tone
      "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",      // a flag
      "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8",  // a syllable in jamo
  };
  std::string text;
  const std::size_t count = random() % 4 == 0 ? random() % 200 : random() % 20;
  for (std::size_t i = 0; i < count; ++i) {
    text += kPieces[random() % std::size(kPieces)];
    if (!lf && random() % 6 == 0) text += "\r\n";
  }
  return text;
}

// Whether blank deletion straight on `text`, with every set, gives what the module gives through
// stand-ins, once the text's last line has its line end: the host's pieces are whole lines.
::testing::AssertionResult DeletesBlanksAsThroughStandIns(const Module& module,
                                                          std::string_view text, bool lf) {
  const std::string lines = std::string(text) + (lf ? "\n" : "\r\n");
  const std::string expected = ThroughStandIns(module, TEXTPLUG_DELETE_BLANKS, lines, lf);
  for (const MaskSet set : RunnableSets()) {
    Bytes out;
    if (!textplug::host::DeleteBlanksInUtf8With(set, lines, out) || out.view() != expected) {
      return ::testing::AssertionFailure()
             << MaskSetName(set) << ", blanks deleted straight: '" << out.view() << "'";
    }
  }
  return ::testing::AssertionSuccess();
}

// Whether tab expansion straight on `text` gives what the module gives through stand-ins, every
// LF ending a line (a CR before one is a byte of its line), once the text's last line has its
// line end.
::testing::AssertionResult ExpandsTabsAsThroughStandIns(const Module& module,
                                                        std::string_view text) {
  const std::string lines = std::string(text) + "\n";
  const std::string expected = ThroughStandIns(module, TEXTPLUG_EXPAND_TABS, lines, true);
  Bytes out;
  if (!textplug::host::ExpandTabsInUtf8(lines, out) || out.view() != expected) {
    return ::testing::AssertionFailure() << "tabs expanded straight: '" << out.view() << "'";
  }
  return ::testing::AssertionSuccess();
}

// The lines of `text`, each ending in LF, through stand-ins as the host runs `command` on them:
// with `crLfEnds` a CR before an LF is set aside as part of the line end and put back after, and
// without it, it is a byte of its line.
std::string ThroughStandInsByLine(const Module& module, int command, std::string_view text,
                                  bool crLfEnds) {
  const textplug::testing::LfLines lines = textplug::testing::SetAsideCrs(text, crLfEnds);
  return textplug::testing::PutBackCrs(ThroughStandIns(module, command, lines.text, true), lines);
}

// Whether trimming straight on `text`, at either end, gives what the module gives through
// stand-ins, once the text's last line has its line end, where a CR before an LF ends a line
// with it and where it does not.
::testing::AssertionResult TrimsAsThroughStandIns(const Module& module, std::string_view text) {
  const std::string lines = std::string(text) + "\n";
  for (const int command : {TEXTPLUG_TRIM_LEADING, TEXTPLUG_TRIM_TRAILING}) {
    for (const bool crLfEnds : {false, true}) {
      const std::string expected = ThroughStandInsByLine(module, command, lines, crLfEnds);
      Bytes out;
      const auto end = command == TEXTPLUG_TRIM_LEADING ? textplug::host::TrimEnd::Leading
                                                        : textplug::host::TrimEnd::Trailing;
      if (!textplug::host::TrimInUtf8(lines, end, crLfEnds, out) || out.view() != expected) {
        return ::testing::AssertionFailure()
               << "command " << command << (crLfEnds ? " with" : " without")
               << " CR LF line ends, trimmed straight: '" << out.view() << "'";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Whether `text` holds a character that folding straight leaves to the module: a CR, a NUL, a
// code point outside the Basic Multilingual Plane or one that may join its neighbours.
bool LeftToTheModule(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    const char32_t c = textplug::host::code_points::CodePointAt(text.data() + i,
                                                                text.data() + text.size(), length);
    if (c == '\r' || c == 0 || c >= 0x10000 || textplug::host::Joiners::Get().Has(c)) return true;
    i += length;
  }
  return false;
}

// Whether folding straight on `text`, after an unfinished line of each of a few widths, gives
// what the module gives through stand-ins, once the text's last line has its line end; and
// whether it leaves the text to the module exactly where it holds such a character.
::testing::AssertionResult FoldsAsThroughStandIns(const Module& module, std::string_view text) {
  const std::string lines = std::string(text) + "\n";
  for (const std::size_t before : {0U, 1U, 37U, 69U, 70U}) {
    const std::string unfinished(before, 'x');
    const std::string expected = ThroughStandIns(module, TEXTPLUG_FOLD, unfinished + lines, true);
    Bytes out;
    if (!out.Append(unfinished)) return ::testing::AssertionFailure() << "no memory";
    std::size_t columns = before;
    bool taken = false;
    const bool folded = textplug::host::FoldInUtf8(lines, columns, out, taken);
    if (taken != !LeftToTheModule(lines) || folded != taken) {
      return ::testing::AssertionFailure() << "taken " << taken << ", folded " << folded;
    }
    if (!taken) return ::testing::AssertionSuccess();
    if (columns > 0 && !out.Append("\n")) return ::testing::AssertionFailure() << "no memory";
    if (out.view() != expected) {
      return ::testing::AssertionFailure()
             << "after " << before << " columns, folded straight: '" << out.view() << "'";
    }
  }
  return ::testing::AssertionSuccess();
}

// Whether every deleting command gives on `text` masked, with every set, what it gives through
// stand-ins, and blank deletion, trimming, tab expansion and folding straight on the text too.
::testing::AssertionResult AsThroughStandIns(const Module& module, std::string_view text, bool lf) {
  if (auto straight = DeletesBlanksAsThroughStandIns(module, text, lf); !straight) return straight;
  if (auto straight = ExpandsTabsAsThroughStandIns(module, text); !straight) return straight;
  if (auto straight = TrimsAsThroughStandIns(module, text); !straight) return straight;
  if (auto straight = FoldsAsThroughStandIns(module, text); !straight) return straight;
  for (const int command : kDeletingCommands) {
    const std::string expected = ThroughStandIns(module, command, text, lf);
    for (const MaskSet set : RunnableSets()) {
      if (Masked(set, module, command, text, lf) != expected) {
        return ::testing::AssertionFailure() << MaskSetName(set) << ", command " << command;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Utf8Mask, DeletingCommandsGiveWhatStandInsGive) {
  const Module& module = LoadedModule();
  std::mt19937 random(3000);
  for (int round = 0; round < 2000; ++round) {
    for (const bool lf : {false, true}) {
      const std::string text = Text(random, lf);
      ASSERT_TRUE(AsThroughStandIns(module, text, lf))
          << "round " << round << ", text '" << text << "'";
    }
  }
}

// Each piece at the edges of the 64-byte blocks and of the vectors within them, after ASCII and
// after kana, in a text long enough for the blocks to run on both ways: a character that the
// edge splits, an LF that moves the rest of the block on, and white space that a mark joins
// across the edge.
TEST(Utf8Mask, PiecesAtBlockEdgesGiveWhatStandInsGive) {
  const Module& module = LoadedModule();
  const std::string_view kPieces[] = {
      " ",
      "\xE3\x80\x80",  // an ideographic space
      "\n",
      "\n\n \n\xE3\x80\x80\n",     // empty lines and lines of white space
      "\xE6\xBC\xA2",              // a kanji
      "\xF0\x9F\x98\x80",          // an emoji, four bytes
      " \xCC\x88",                 // a space that a combining mark joins
      "\xE3\x80\x80\xE3\x82\x99",  // an ideographic space that a dakuten joins
      "\xD8\x80 ",                 // a space that a prepended mark joins
      " \xE3\x80\x80 \t",          // white space of every kind
  };
  const std::size_t kOffsets[] = {15, 16, 31, 32, 61, 62, 63, 64, 65, 127, 128};
  const std::string_view kFillers[] = {"ab", "\xE3\x81\x82"};
  for (const std::string_view piece : kPieces) {
    for (const std::size_t offset : kOffsets) {
      for (const std::string_view filler : kFillers) {
        std::string text;
        while (text.size() + filler.size() <= offset) text += filler;
        text.append(offset - text.size(), ' ');
        text += piece;
        while (text.size() < 300) text += "\xE6\x97\xA5 x\xE3\x80\x80y\t\n";
        for (const bool lf : {false, true}) {
          ASSERT_TRUE(AsThroughStandIns(module, text, lf))
              << "offset " << offset << ", text '" << text << "'";
        }
      }
    }
  }
}

// Source code: kilobytes of ASCII with a space in every few bytes, and a character that is not
// ASCII only now and then, where the way back goes by the result's own bytes, far ahead of or
// behind the text's, and must still find the text's next masked character.
TEST(Utf8Mask, LongStretchesOfAsciiGiveWhatStandInsGive) {
  const Module& module = LoadedModule();
  std::string code;
  for (int i = 0; i < 300; ++i) code += "  int x = y;\n";
  const std::string kTexts[] = {
      code + "\xE6\xBC\xA2" + code,
      code + "// \xE3\x80\x80\xE3\x81\x82 \xCC\x88\n" + code + "\xE6\xBC\xA2",
      "\xE6\xBC\xA2" + code + code + " \xE3\x80\x80\n",
  };
  for (const std::string& text : kTexts) {
    for (const bool lf : {false, true}) {
      ASSERT_TRUE(AsThroughStandIns(module, text, lf)) << text.size() << " bytes";
    }
  }
}

// The UTF-8 of `c`, a code point of the Basic Multilingual Plane that is no surrogate.
std::string Utf8Of(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) {
    return {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  }
  return {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

// Whether `out` is `expected`, told by the first line where they part, of results too long to
// print whole.
::testing::AssertionResult SameLines(std::string_view out, std::string_view expected) {
  if (out.size() != expected.size()) {
    return ::testing::AssertionFailure() << out.size() << " bytes, not " << expected.size();
  }
  for (std::size_t at = 0, line = 0; at < expected.size(); ++line) {
    const std::size_t end = expected.find('\n', at) + 1;
    if (out.substr(at, end - at) != expected.substr(at, end - at)) {
      return ::testing::AssertionFailure() << "line " << line << ": '" << out.substr(at, end - at)
                                           << "', not '" << expected.substr(at, end - at) << "'";
    }
    at = end;
  }
  return ::testing::AssertionSuccess();
}

// Every code point of the Basic Multilingual Plane but C0's controls and the surrogates before a
// tab, after kana that fill a vector, and alone: the tab's spaces tell its width, which tab
// expansion straight on the text reckons by the code point's own kind, as wide as its stand-in.
TEST(Utf8Mask, TabsAfterEveryCodePointGoWhereStandInsPutThem) {
  const Module& module = LoadedModule();
  std::string text;
  for (char32_t c = 0x20; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const std::string character = Utf8Of(c);
    text += "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\xE3\x81\x8B";
    text.append(character);
    text += "\t|";
    text.append(character);
    text += "\t|\n";
  }
  Bytes out;
  ASSERT_TRUE(textplug::host::ExpandTabsInUtf8(text, out));
  ASSERT_TRUE(SameLines(out.view(), ThroughStandIns(module, TEXTPLUG_EXPAND_TABS, text, true)));
}

// Texts of characters that are each a character of their own, of every width, with tabs, blanks
// and empty lines, long and short, and now and then one that goes the module's way: folding
// straight gives what the module gives through stand-ins, from a line of any width.
TEST(Utf8Mask, FoldingGivesWhatStandInsGive) {
  const Module& module = LoadedModule();
  static const char* const kPieces[] = {
      " ",
      "\t",
      "\t\t",
      "\n",
      "\n\n",
      "\v",
      "\xE3\x80\x80",
      "a",
      "0123456789abcdefghij",
      "\xE3\x81\x82",
      "\xE6\xBC\xA2",
      "\xC3\xA9",
      "\xCE\xB1",      // a Greek alpha, two bytes in code page 932 too
      "\xEF\xBD\xB1",  // a half-width katakana, one column
      "\xEF\xBE\x9E",  // a half-width voiced mark, a character of its own
      "\xE2\x82\xAC",  // the euro sign, which code page 932 lacks
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0",
  };
  static const char* const kLeftToTheModule[] = {"\r", "\xCC\x88", "\xF0\x9F\x98\x80",
                                                 "\xE2\x80\x8D"};
  std::mt19937 random(70);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t count = random() % 4 == 0 ? random() % 2000 : random() % 60;
    const std::size_t left = round % 10 == 0 ? random() % (count + 1) : count + 1;
    for (std::size_t i = 0; i <= count; ++i) {
      if (i == left) text += kLeftToTheModule[random() % std::size(kLeftToTheModule)];
      if (i < count) text += kPieces[random() % std::size(kPieces)];
    }
    ASSERT_TRUE(FoldsAsThroughStandIns(module, text))
        << "round " << round << ", text '" << text << "'";
  }
}

// Every code point of the Basic Multilingual Plane that is a character of its own wherever it
// stands, but C0's controls and the surrogates, among kana and tabs: folding straight on the text
// takes each as wide as its stand-in, or every line after it would break elsewhere.
TEST(Utf8Mask, FoldingTakesEveryCodePointAsWideAsItsStandIn) {
  const Module& module = LoadedModule();
  std::string text;
  for (char32_t c = 0x20; c < 0x10000; ++c) {
    if ((c >= 0xD800 && c < 0xE000) || textplug::host::Joiners::Get().Has(c)) continue;
    if (c % 7 == 0) text += "\xE3\x81\x82\t";
    if (c % 11 == 0) text += "\n";
    text += Utf8Of(c);
  }
  text += "\n";
  // Each code point is looked at where it first comes, and taken as known from then on.
  text += text;
  const std::string expected = ThroughStandIns(module, TEXTPLUG_FOLD, text, true);
  Bytes out;
  std::size_t columns = 0;
  bool taken = false;
  ASSERT_TRUE(textplug::host::FoldInUtf8(text, columns, out, taken));
  if (columns > 0) {
    ASSERT_TRUE(out.Append("\n"));
  }
  ASSERT_TRUE(SameLines(out.view(), expected));
}

// CRs where a CR LF ends a line and where it is a byte of its line, and marks that join a space
// from before and after it, at either end of a line: trimming and tab expansion straight on the
// text give what the module gives through stand-ins.
TEST(Utf8Mask, StraightLinesTakeCrsAndJoinedSpacesAsTheModuleDoes) {
  const Module& module = LoadedModule();
  const std::string_view kTexts[] = {
      "a \r\r\nb\r\n \r\n",
      "\r\t x\n\r\n\r",
      " \r \t\r\n\t\r\n",
      "x\xE0\xB5\x8E \nx\xD8\x80\xE3\x80\x80\n",           // prepended marks before white space
      "\xE0\xB5\x8E x\n \xE2\x80\x8Dx\n \xE0\xA4\x83x\n",  // and after it, a ZWJ, a spacing mark
      "\xE3\x80\x80\xE3\x82\x99 \t\n\t \xCC\x81\t\n",
      "\xEF\xBD\xB6\xEF\xBE\x9E \t|\n\xEF\xBE\x9E\xCC\x81\t|\n",  // half-width voiced marks
  };
  for (const std::string_view text : kTexts) {
    EXPECT_TRUE(TrimsAsThroughStandIns(module, text)) << text;
    EXPECT_TRUE(ExpandsTabsAsThroughStandIns(module, text)) << text;
  }
}

TEST(Utf8Mask, SpacesThatArePartOfACharacterStay) {
  const Module& module = LoadedModule();
  const struct {
    int command;
    std::string_view text;
    std::string_view expected;
  } kCases[] = {
      {TEXTPLUG_TRIM_LEADING, "\xE3\x80\x80 \txy\r\n", "xy\r\n"},
      {TEXTPLUG_TRIM_LEADING, "  \xCC\x88x\r\n", " \xCC\x88x\r\n"},  // a combining mark
      {TEXTPLUG_TRIM_TRAILING, "x\xE3\x80\x80 \r\n", "x\r\n"},
      {TEXTPLUG_TRIM_TRAILING, "x\xD8\x80 \r\n", "x\xD8\x80 \r\n"},  // a prepended mark
      {TEXTPLUG_DELETE_BLANKS,
       "a b\xE3\x80\x80"
       "c \xCC\x88\r\n",
       "abc \xCC\x88\r\n"},
      {TEXTPLUG_DELETE_BLANKS, "\xE3\x80\x80\xE3\x82\x99 \r\n", "\xE3\x80\x80\xE3\x82\x99\r\n"},
      {TEXTPLUG_SQUEEZE_EMPTY, "\xE3\x81\x82\r\n\r\n\r\n\xE3\x81\x82",
       "\xE3\x81\x82\r\n\r\n\xE3\x81\x82\r\n"},
  };
  for (const auto& c : kCases) {
    for (const MaskSet set : RunnableSets()) {
      EXPECT_EQ(Masked(set, module, c.command, c.text, false), c.expected)
          << MaskSetName(set) << ": " << c.text;
    }
  }
}

TEST(Utf8Mask, TellsWhetherASpaceIsPartOfALargerCharacter) {
  const std::string ascii(100, 'x');
  const struct {
    std::string text;
    bool joins;
  } kCases[] = {
      {"a b\xE3\x80\x80\xE3\x81\x82 \xE6\xBC\xA2\t\n", false},
      {" \xCC\x88", true},                   // a combining mark after a space
      {"\xE3\x80\x80\xE3\x82\x99", true},    // a dakuten after an ideographic space
      {"\xD8\x80 ", true},                   // a prepended mark before a space
      {"\xEF\xBE\x9E \xEF\xBE\x9E", false},  // half-width voiced marks stand alone
      {ascii + " \xCC\x88" + ascii, true},   // the same where the blocks look at it
      {ascii + "\xE3\x80\x80\xE3\x82\x99" + ascii, true},
      {ascii.substr(0, 61) + "\xE3\x80\x80\xE3\x82\x99" + ascii, true},  // across a block's end
      {ascii + "\xE3\x80\x80 \xE3\x81\x82" + ascii, false},
      {ascii + "\xE3\x80\x80\xE3\x80\x8C\xE3\x82\xA2 \xE3\x82\x93" + ascii, false},
  };
  for (const auto& c : kCases) {
    for (const MaskSet set : RunnableSets()) {
      Bytes given;
      bool joins = !c.joins;
      ASSERT_TRUE(textplug::host::MaskForModuleWith(set, c.text, true, given, &joins));
      EXPECT_EQ(joins, c.joins) << MaskSetName(set) << ": " << c.text;
    }
  }
}

TEST(Utf8Mask, RefusesAResultThatDoesNotFitItsText) {
  // A character of the text is missing, or the result holds one the text has not; the same
  // where the blocks look at them.
  const std::string kanji(96, '\xA0');
  std::string text;
  for (int i = 0; i < 32; ++i) text += "\xE6\xBC\xA2";
  const struct {
    std::string result;
    std::string text;
  } kCases[] = {
      {"\xA0\xA0", "\xE3\x81\x82"},    {"\xA0\xA0\xA0\xA0", "\xE3\x81\x82"},
      {"\x82\xA0", "\xE3\x81\x82"},    {kanji.substr(1), text + "  "},
      {kanji + "\xA0  ", text + "  "}, {kanji.substr(0, 40) + "\x82" + kanji.substr(41), text},
  };
  // Refused whether the way back looks for spaces that marks join or is told there are none,
  // as there are none here.
  for (const auto& c : kCases) {
    for (const MaskSet set : RunnableSets()) {
      for (const bool joins : {true, false}) {
        Bytes out;
        EXPECT_FALSE(textplug::host::UnmaskFromModuleWith(set, c.result, c.text, out, joins))
            << MaskSetName(set) << ": " << c.result.size() << " bytes";
      }
    }
  }
}

TEST(Utf8Mask, PutsTheTextsMaskedBytesInEveryChoiceOfPlaces) {
  // Masked bytes in each of the 256 choices of eight places, which text that the module gives
  // holds only some of (no lone byte of a character between ASCII), but which fit a text with as
  // many masked bytes: each is the text's next, whichever way back is taken.
  std::string result;
  for (unsigned chosen = 0; chosen < 256; ++chosen) {
    for (unsigned i = 0; i < 8; ++i) result += (chosen >> i & 1) != 0 ? '\xA0' : 'x';
  }
  // Characters of two bytes, none of them the same as any of the few before it.
  std::string text;
  for (unsigned i = 0; i < 512; ++i) {
    const unsigned c = 0x80 + 67 * i % 1920;
    text += static_cast<char>(0xC0 | c >> 6);
    text += static_cast<char>(0x80 | (c & 63));
  }
  std::string expected = result;
  std::size_t next = 0;
  for (char& b : expected) {
    if (b == '\xA0') b = text[next++];
  }
  for (const MaskSet set : RunnableSets()) {
    for (const bool joins : {true, false}) {
      Bytes out;
      ASSERT_TRUE(textplug::host::UnmaskFromModuleWith(set, result, text, out, joins))
          << MaskSetName(set);
      EXPECT_EQ(out.view(), expected) << MaskSetName(set) << (joins ? "" : ", told none join");
    }
  }
}

TEST(Utf8Mask, TakesLineEndsTheHostSetBackBesideASpaceThatAMarkJoins) {
  // Squeezing made three LFs one LF and the CR LF of the text's first line end; the two spaces
  // after them are white space and a space that the enclosing circle joins, which must not be
  // taken for each other.
  const std::string original(
      "\xe2\x83\x9d\xea\xb0\x8d\r\n\xe0\xa4\x83\xe0\xa4\xbf\xe1\x84\x80\xe0\xa4\xbf\n\n\n  "
      "\xe2\x83\x9d\r\n\r\xea\xb0\x81\xea\xb0\x81\n\n\xea\xb0\x81");
  const std::string result = std::string(6, '\xa0') + "\r\n" + std::string(12, '\xa0') + "\n\r\n " +
                             std::string(4, '\xa0') + "\r\n\r" + std::string(6, '\xa0') + "\n\n" +
                             std::string(3, '\xa0');
  std::string expected = original;
  expected.replace(expected.find("\n\n\n"), 3, "\n\r\n");
  for (const MaskSet set : RunnableSets()) {
    Bytes out;
    ASSERT_TRUE(textplug::host::UnmaskFromModuleWith(set, result, original, out));
    EXPECT_EQ(out.view(), expected) << MaskSetName(set);
  }
}

// The blocks tell the spaces that a mark may join by the bytes beside them, by tables made for
// each kind of lead byte and, for three bytes, each row of second bytes and half of third bytes:
// a mark of each, after a space and after an ideographic space, and a prepended mark of each
// length before them, anywhere in a block, is found as a byte at a time finds it.
TEST(Utf8Mask, MarksOfEveryKindBesideASpaceAreFound) {
  const std::string ascii(70, 'x');
  const std::string_view kMarks[] = {
      "\xCC\x88",          // U+0308, two bytes
      "\xE0\xA4\x83",      // U+0903, a lead with many rows
      "\xE1\xB7\x80",      // U+1DC0
      "\xE2\x83\x90",      // U+20D0
      "\xE3\x80\xAA",      // U+302A, the upper half of third bytes
      "\xE3\x82\x99",      // U+3099, the lower half
      "\xEA\x99\xB0",      // U+A670
      "\xEF\xB8\xA0",      // U+FE20
      "\xF0\x9F\x8F\xBD",  // U+1F3FD, four bytes
  };
  const std::string_view kPrepended[] = {
      "\xD8\x80",          // U+0600
      "\xE0\xB5\x8E",      // U+0D4E
      "\xF0\x91\x82\xBD",  // U+110BD
  };
  std::vector<std::string> texts;
  for (const std::string_view space : {" ", "\xE3\x80\x80"}) {
    for (const std::string_view mark : kMarks)
      texts.push_back(std::string(space) + std::string(mark));
    for (const std::string_view mark : kPrepended) {
      texts.push_back(std::string(mark) + std::string(space));
    }
  }
  for (const std::string& piece : texts) {
    for (std::size_t at = 0; at < 66; ++at) {
      std::string text = ascii.substr(0, at);
      text += piece;
      text += ascii;
      text += ascii;
      Bytes expected;
      ASSERT_TRUE(textplug::host::MaskForModuleWith(MaskSet::Portable, text, true, expected));
      for (const MaskSet set : RunnableSets()) {
        Bytes given;
        bool joins = false;
        ASSERT_TRUE(textplug::host::MaskForModuleWith(set, text, true, given, &joins));
        EXPECT_TRUE(joins) << MaskSetName(set) << ": " << text;
        EXPECT_EQ(given.view(), expected.view()) << MaskSetName(set) << ": " << text;
      }
    }
  }
}

}  // namespace

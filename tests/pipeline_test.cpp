// The host's pipeline: a text given to the module piece by piece comes back exactly as the whole
// text would, in code page 932 and in UTF-8; and the UTF-8 conversions give what their plain
// character walks give.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/clusters.h"
#include "host/module.h"
#if !defined(_WIN32)
#include "host/parallel.h"
#endif
#include "host/pipeline.h"
#include "host/utf8.h"
#include "plugin/textplug.h"
#include "tests/text_generator.h"
#include "tests/through_stand_ins.h"
#include "tests/utf8_characters.h"
#include "tests/whole_result.h"

namespace {

using textplug::host::Encoding;
using textplug::host::Module;
using textplug::host::Newline;
using textplug::host::TextOptions;

std::string Process(const Module& module, const std::vector<int>& commands, const std::string& text,
                    Newline newline, std::size_t pieceSize, Encoding encoding = Encoding::Cp932) {
  TextOptions options;
  options.encoding = encoding;
  options.newline = newline;
  options.pieceSize = pieceSize;
  std::string out;
  std::string error;
  EXPECT_TRUE(textplug::testing::WholeResult(module, commands, options, text, out, error)) << error;
  return out;
}

std::string Named(const std::vector<int>& commands) {
  std::string name;
  for (const int index : commands) name += std::to_string(index) + ",";
  return name;
}

// Every command alone and every pair of commands, and longer lists where folding and squeezing
// meet lines that other commands have emptied or filled: across a cut, folding carries its
// unfinished line and squeezing a run of empty lines.
const std::vector<std::vector<int>> kChains = [] {
  std::vector<std::vector<int>> chains;
  for (int first = 0; first < 7; ++first) {
    chains.push_back({first});
    for (int second = 0; second < 7; ++second) chains.push_back({first, second});
  }
  for (const std::vector<int>& longer : std::vector<std::vector<int>>{
           {1, 6, 4}, {0, 6, 2}, {5, 6, 6}, {4, 1, 6}, {2, 3, 6}, {6, 2, 4}, {4, 6, 4, 1}}) {
    chains.push_back(longer);
  }
  return chains;
}();

// Valid UTF-8 made of white space of every kind, line ends of every kind, and characters that
// code page 932 has, lacks or would change.
std::string Utf8Text(std::mt19937& random) {
  static const char* const kPieces[] = {
      "a", "xyz", " ", "\t", "\r\n", "\n", "\r", "\xE3\x81\x82", "\xE3\x80\x80", "\xF0\x9F\x98\x80",
      "\xC3\xA9", "e\xCC\x81", "\xE3\x80\x9C", "\r\n\r\n\r\n",
      // code points that join their neighbours in clusters
      "\xE3\x82\x99", " \xCC\x81", "\xE2\x80\x8D", "\xF0\x9F\x91\x8D", "\xF0\x9F\x8F\xBD",
      "\xF0\x9F\x87\xAF", "\xE1\x84\x80", "\xD8\x80"};
  std::string text = random() % 8 == 0 ? "\xEF\xBB\xBF" : "";
  const std::size_t count = random() % 4 == 0 ? random() % 300 : random() % 30;
  for (std::size_t i = 0; i < count; ++i) text += kPieces[random() % std::size(kPieces)];
  return text;
}

TEST(Pieces, GiveTheResultOfTheWholeText) {
  Module module;
  std::string error;
  ASSERT_TRUE(module.Load(TEXTPLUG_MODULE, error)) << error;
  const std::vector<std::vector<int>>& chains = kChains;
  textplug::testing::TextGenerator generator(2026);
  for (int round = 0; round < 400; ++round) {
    const std::string text = generator.Text({});
    const Newline newline = round % 3 == 0   ? Newline::Auto
                            : round % 3 == 1 ? Newline::CrLf
                                             : Newline::Lf;
    for (const std::vector<int>& commands : chains) {
      const std::string whole = Process(module, commands, text, newline, SIZE_MAX);
      for (const std::size_t pieceSize : {1U, 2U, 3U, 5U, 17U, 100U}) {
        ASSERT_EQ(Process(module, commands, text, newline, pieceSize), whole)
            << "commands " << Named(commands) << " pieces of " << pieceSize << ", round " << round;
      }
    }
  }
}

TEST(Pieces, GiveTheResultOfTheWholeUtf8Text) {
  Module module;
  std::string error;
  ASSERT_TRUE(module.Load(TEXTPLUG_MODULE, error)) << error;
  std::mt19937 random(932);
  for (int round = 0; round < 300; ++round) {
    const std::string text = Utf8Text(random);
    const Newline newline = round % 3 == 0   ? Newline::Auto
                            : round % 3 == 1 ? Newline::Lf
                                             : Newline::CrLf;
    for (const std::vector<int>& commands : kChains) {
      const std::string whole = Process(module, commands, text, newline, SIZE_MAX, Encoding::Utf8);
      for (const std::size_t pieceSize : {1U, 2U, 7U, 40U}) {
        ASSERT_EQ(Process(module, commands, text, newline, pieceSize, Encoding::Utf8), whole)
            << "commands " << Named(commands) << " pieces of " << pieceSize << ", round " << round;
      }
    }
  }
}

// A piece of ASCII goes to the module as it stands, and folding's unfinished line then holds its
// last characters, which the next piece's way back, through stand-ins, takes first.
TEST(Pieces, FoldingGoesOnFromAsciiIntoOtherCharacters) {
  Module module;
  std::string error;
  ASSERT_TRUE(module.Load(TEXTPLUG_MODULE, error)) << error;
  const std::string kAscii[] = {"abc def\n", "x\t y  \n\n", std::string(100, 'z') + " \n", "q\n"};
  const std::string kOther[] = {
      "\xE3\x81\x82\xE3\x80\x80"
      "b\n",
      "e\xCC\x81 \xE6\xBC\xA2\t\n"};
  for (const std::string& ascii : kAscii) {
    for (const std::string& other : kOther) {
      std::string text;
      for (int i = 0; i < 5; ++i) text += ascii;
      for (int i = 0; i < 5; ++i) text += other + ascii;
      for (const std::vector<int>& commands :
           std::vector<std::vector<int>>{{TEXTPLUG_FOLD},
                                         {TEXTPLUG_FOLD, TEXTPLUG_FOLD},
                                         {TEXTPLUG_FOLD, TEXTPLUG_EXPAND_TABS}}) {
        for (const Newline newline : {Newline::Auto, Newline::Lf}) {
          const std::string whole =
              Process(module, commands, text, newline, SIZE_MAX, Encoding::Utf8);
          for (const std::size_t pieceSize : {1U, 9U, 30U, 200U}) {
            ASSERT_EQ(Process(module, commands, text, newline, pieceSize, Encoding::Utf8), whole)
                << Named(commands) << " in pieces of " << pieceSize << ": " << text;
          }
        }
      }
    }
  }
}

// Folding goes straight on UTF-8 from the first piece that is not ASCII, its characters measured
// on the cores a stretch each, and back to the module's way, through stand-ins, from a piece with
// a character that way takes: texts of tens of stretches, in pieces large and small, with ASCII
// pieces before, a BOM, no line end at the end, and such a character early, late and nowhere,
// give what the whole text gives through stand-ins, on one core and on four.
TEST(Pieces, FoldingStraightGivesWhatStandInsGive) {
  Module module;
  std::string error;
  ASSERT_TRUE(module.Load(TEXTPLUG_MODULE, error)) << error;
  static const char* const kPieces[] = {
      " ",
      "\t",
      "\n",
      "\n\n",
      "a",
      "0123456789",
      "\xE3\x80\x80",
      "\xE3\x81\x82",
      "\xE6\xBC\xA2",
      "\xC3\xA9",
      "\xEF\xBD\xB1",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0"};
  std::mt19937 random(7);
  std::string plain;
  while (plain.size() < (std::size_t{3} << 19)) plain += kPieces[random() % std::size(kPieces)];
  plain += "\n";
  std::string ascii;
  while (ascii.size() < 5000) ascii += "int x = y;\t// z\n";
  const std::string joining = "e\xCC\x81";  // a combining accent, which the module's way takes
  // The text's first lines up to about `size` bytes.
  const auto lines = [&plain](std::size_t size) {
    return plain.substr(0, plain.find('\n', size) + 1);
  };
  const std::string_view rest = std::string_view(plain).substr(lines(300000).size());
  const struct {
    std::string text;
    bool lineEnded;
  } cases[] = {
      {plain, true},
      {ascii + plain, true},
      {ascii + lines(300000) + ascii + std::string(rest), true},
      {lines(100) + joining + plain, true},
      {plain + joining + lines(200000), true},
      {plain + "no line end \t", false},
      {"\xEF\xBB\xBF" + plain, true},
  };
  // A mark that starts a piece after pieces that went straight: the LF before it ends the
  // cluster before it, which the way back must still know.
  const std::string markAtStart = lines(3000) + joining.substr(1) + lines(3000);
  for (const std::size_t pieceSize : {1U, 7U, 100U}) {
    TextOptions options;
    options.encoding = Encoding::Utf8;
    options.pieceSize = pieceSize;
    std::string out;
    ASSERT_TRUE(
        textplug::testing::WholeResult(module, {TEXTPLUG_FOLD}, options, markAtStart, out, error))
        << error;
    EXPECT_EQ(out, textplug::testing::ThroughStandIns(module, TEXTPLUG_FOLD, markAtStart, true));
  }
  for (const auto& each : cases) {
    const std::string text =
        each.text.starts_with("\xEF\xBB\xBF") ? each.text.substr(3) : each.text;
    std::string expected = textplug::testing::ThroughStandIns(
        module, TEXTPLUG_FOLD, text + (each.lineEnded ? "" : "\n"), true);
    if (!each.lineEnded) expected.pop_back();
    if (text.size() != each.text.size()) expected.insert(0, "\xEF\xBB\xBF");
    for (const Newline newline : {Newline::Auto, Newline::Lf}) {
      for (const std::size_t pieceSize : {std::size_t{1000}, std::size_t{5} << 17, SIZE_MAX}) {
        for (const unsigned cores : {1U, 4U}) {
          TextOptions options;
          options.encoding = Encoding::Utf8;
          options.newline = newline;
          options.pieceSize = pieceSize;
          options.cores = cores;
          std::string out;
          ASSERT_TRUE(textplug::testing::WholeResult(module, {TEXTPLUG_FOLD}, options, each.text,
                                                     out, error))
              << error << " case " << (&each - cases) << " pieces " << pieceSize << " cores "
              << cores << " newline " << static_cast<int>(newline);
          const auto parted =
              std::mismatch(out.begin(), out.end(), expected.begin(), expected.end());
          ASSERT_TRUE(out == expected)
              << "pieces of " << pieceSize << " on " << cores << " cores part at byte "
              << (parted.first - out.begin()) << " of " << expected.size() << " in a text of "
              << each.text.size();
        }
      }
    }
  }
}

// A large piece of UTF-8 for the commands that keep every line a line of its own is shared
// among several cores, a run of whole lines each: the parts' results joined are the piece's. So
// are folding's conversions, around one run of the module on the piece, with its unfinished line
// carried from piece to piece.
TEST(Pieces, SharedAmongCoresGiveTheResultOfOneCore) {
  Module module;
  std::string error;
  ASSERT_TRUE(module.Load(TEXTPLUG_MODULE, error)) << error;
  std::mt19937 random(4096);
  std::string lines;
  while (lines.size() < (std::size_t{15} << 17)) lines += Utf8Text(random) + "\n";
  lines.erase(0, lines.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  // Each line end one way, and both ways, and CR LF with bare LFs inside lines.
  std::string crLf;
  std::string mixed;
  std::string bareInside;
  for (const char b : lines) {
    crLf += b == '\n' ? std::string("\r\n") : std::string(1, b);
    mixed += b == '\n' && random() % 3 == 0 ? std::string("\r\n") : std::string(1, b);
    // A bare LF, followed by blanks that a line's start would lose, ends no line in CrLf mode.
    bareInside += b != '\n' ? std::string(1, b) : random() % 2 == 0 ? "\r\n" : "\n\t ";
  }
  std::string lf = lines;
  std::erase(lf, '\r');
  // ASCII goes to the module as it stands, in parts too.
  const auto ascii = [](std::string text) {
    for (char& b : text) b = static_cast<unsigned char>(b) >= 0x80 ? 'x' : b;
    return text;
  };
  const std::vector<std::vector<int>> lists = {
      {TEXTPLUG_TRIM_LEADING},
      {TEXTPLUG_TRIM_TRAILING},
      {TEXTPLUG_DELETE_BLANKS},
      {TEXTPLUG_EXPAND_TABS},
      {TEXTPLUG_TRIM_TRAILING, TEXTPLUG_EXPAND_TABS, TEXTPLUG_COMPRESS_TABS},
      {TEXTPLUG_FOLD}};
  const struct {
    std::string text;
    Newline newline;
  } cases[] = {{lf, Newline::Auto},
               {crLf, Newline::Auto},
               {"\xEF\xBB\xBF" + lf + "no line end \t", Newline::Auto},
               {crLf + "\r", Newline::Lf},  // and a CR, an ordinary byte, at its end
               {mixed, Newline::Auto},
               {bareInside, Newline::CrLf},
               {ascii(lf) + "no line end", Newline::Auto},
               {ascii(mixed), Newline::Lf}};
  for (const auto& each : cases) {
    for (const std::vector<int>& commands : lists) {
      TextOptions options;
      options.newline = each.newline;
      options.pieceSize = std::size_t{5} << 17;
      std::string one;
      std::string shared;
      options.cores = 1;
      ASSERT_TRUE(textplug::testing::WholeResult(module, commands, options, each.text, one, error));
      options.cores = 4;
      // The cores take turns at one instance of the module, and have each their own from the
      // start.
      for (const std::size_t sharedFor : {options.sharedModuleFor, std::size_t{0}}) {
        options.sharedModuleFor = sharedFor;
        ASSERT_TRUE(
            textplug::testing::WholeResult(module, commands, options, each.text, shared, error));
        // Where they part, not the megabytes of both.
        const auto parted = std::mismatch(one.begin(), one.end(), shared.begin(), shared.end());
        ASSERT_TRUE(one == shared)
            << "commands " << Named(commands) << " part at byte " << (parted.first - one.begin())
            << " of " << one.size() << " with the module shared for " << sharedFor << " bytes";
      }
    }
  }
}

// Folding in parts turns a piece back into UTF-8 while the module folds the next. Fed as the host
// feeds a text it reads, each piece in the buffer that the last one was in, which the next piece's
// bytes overwrite once the stream has taken it, the result is still one core's: the piece on its
// way back must not look for its characters there. A sink that fails stops the text where it
// failed: it is told, and nothing goes to the sink after.
TEST(Pieces, FoldedInPartsWhileTheirBufferIsReused) {
  Module module;
  std::string error;
  ASSERT_TRUE(module.Load(TEXTPLUG_MODULE, error)) << error;
  std::mt19937 random(7070);
  std::string lines;
  while (lines.size() < (std::size_t{6} << 20)) lines += Utf8Text(random) + "\n";
  lines.erase(0, lines.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  std::string mixed;
  for (const char b : lines) {
    mixed += b == '\n' && random() % 3 == 0 ? std::string("\r\n") : std::string(1, b);
  }
  TextOptions options;
  options.pieceSize = std::size_t{5} << 17;
  for (const std::string& text : {lines, "\xEF\xBB\xBF" + mixed + "no line end \t"}) {
    std::string one;
    options.cores = 1;
    ASSERT_TRUE(textplug::testing::WholeResult(module, {TEXTPLUG_FOLD}, options, text, one, error));
    options.cores = 4;
    std::string shared;
    textplug::host::TextStream stream(module, {TEXTPLUG_FOLD}, options,
                                      [&shared](std::string_view piece, std::string&) {
                                        shared += piece;
                                        return true;
                                      });
    std::string buffer;  // every piece's, with room for the NUL after it
    for (std::size_t at = 0, end = 0; at < text.size() || at == 0; at = end) {
      const std::size_t lf = text.find('\n', at + options.pieceSize - 1);
      end = lf == std::string::npos ? text.size() : lf + 1;
      buffer.assign(text, at, end - at);
      buffer.push_back('\0');
      ASSERT_TRUE(stream.Feed(buffer.data(), end - at, end == text.size(), error)) << error;
      std::fill(buffer.begin(), buffer.end(), '\xFF');
    }
    const auto parted = std::mismatch(one.begin(), one.end(), shared.begin(), shared.end());
    ASSERT_TRUE(one == shared) << "part at byte " << (parted.first - one.begin()) << " of "
                               << one.size();
    for (std::size_t failAt = 1; failAt < 12; ++failAt) {
      std::size_t calls = 0;
      textplug::host::Bytes input;
      ASSERT_TRUE(input.Append(text));
      const bool ran = textplug::host::ProcessText(
          module, {TEXTPLUG_FOLD}, options, std::move(input),
          [&](std::string_view, std::string& why) {
            why = "no room on the device";
            return ++calls < failAt;
          },
          error);
      EXPECT_FALSE(ran);
      EXPECT_EQ(error, "no room on the device");
      EXPECT_EQ(calls, failAt);
    }
  }
}

#if !defined(_WIN32)
// Folding's run has the parts of a piece to convert first, and then those of the piece before to
// turn back: the caller folds once the first are done, and must not wait for the rest, which here
// wait for it.
TEST(Workers, FinishTheFirstTasksOfARunWithoutTheRest) {
  textplug::host::WorkerPool workers(3);
  std::atomic<bool> folded = false;
  std::atomic<int> firstDone = 0;
  std::atomic<int> restDone = 0;
  const std::function<void(std::size_t)> task = [&](std::size_t k) {
    if (k < 5) {
      ++firstDone;
      return;
    }
    while (!folded) std::this_thread::yield();
    ++restDone;
  };
  for (int round = 0; round < 50; ++round) {
    folded = false;
    firstDone = 0;
    restDone = 0;
    workers.Start(8, task, 5);
    workers.FinishFirst();
    EXPECT_EQ(firstDone, 5);
    folded = true;
    workers.Finish();
    EXPECT_EQ(restDone, 3);
  }
}
#endif

// Another instance of the module has state of its own: its calls may overlap the first one's.
TEST(Module, LoadsAgainAsAnInstanceOfItsOwn) {
  Module module;
  std::string error;
  ASSERT_TRUE(module.Load(TEXTPLUG_MODULE, error)) << error;
  const std::unique_ptr<Module> another = module.Another();
  if (!another) GTEST_SKIP() << "this build loads the module once";
  EXPECT_NE(another->getClipData, module.getClipData);
  TextOptions options;
  std::string once;
  std::string again;
  const std::string text = "\tかな  \n";
  ASSERT_TRUE(
      textplug::testing::WholeResult(module, {TEXTPLUG_EXPAND_TABS}, options, text, once, error));
  ASSERT_TRUE(textplug::testing::WholeResult(*another, {TEXTPLUG_EXPAND_TABS}, options, text, again,
                                             error));
  EXPECT_EQ(once, "      かな  \n");
  EXPECT_EQ(again, once);
}

// Squeezing looks at nothing but line ends, so UTF-8 goes to the module as it stands, where a
// byte before a line end may look like a lead byte. Its lines must be those of the same text with
// every byte above ASCII made ASCII, squeezed in code page 932, and its bytes come back as they
// were.
TEST(Pieces, SqueezingUtf8AsItStandsKeepsItsLinesAndBytes) {
  Module module;
  std::string error;
  ASSERT_TRUE(module.Load(TEXTPLUG_MODULE, error)) << error;
  const auto ascii = [](std::string text) {
    for (char& b : text) b = static_cast<unsigned char>(b) >= 0x80 ? 'x' : b;
    return text;
  };
  const auto withoutLineEnds = [](std::string text) {
    std::erase_if(text, [](char b) { return b == '\r' || b == '\n'; });
    return text;
  };
  std::mt19937 random(1252);
  for (int round = 0; round < 300; ++round) {
    std::string text = Utf8Text(random);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    for (const Newline newline : {Newline::Auto, Newline::Lf, Newline::CrLf}) {
      const std::string squeezed =
          Process(module, {TEXTPLUG_SQUEEZE_EMPTY}, text, newline, SIZE_MAX, Encoding::Utf8);
      ASSERT_EQ(ascii(squeezed),
                Process(module, {TEXTPLUG_SQUEEZE_EMPTY}, ascii(text), newline, SIZE_MAX))
          << "round " << round;
      ASSERT_EQ(withoutLineEnds(squeezed), withoutLineEnds(text)) << "round " << round;
    }
  }
}

TEST(Checker, FindsTheSameFaultWhereverTheTextIsCut) {
  // Valid UTF-8 with a bad byte, a NUL or a character cut short somewhere, checked whole and in
  // parts of every size: a character split between parts is still one character.
  std::mt19937 random(21);
  const std::string kFaults[] = {"\xFF",  std::string(1, '\0'), "\xE3\x81",
                                 "\xC3(", "\xED\xA0\x80",       "\xF4\x90\x80\x80"};
  for (int round = 0; round < 300; ++round) {
    std::string text = Utf8Text(random);
    if (round % 4 != 0) {
      text += kFaults[random() % std::size(kFaults)] + Utf8Text(random);
    }
    for (const Encoding encoding : {Encoding::Utf8, Encoding::Cp932}) {
      textplug::host::TextFault whole;
      const bool wholeOk = textplug::host::CheckText(text, encoding, whole);
      for (const std::size_t partSize : {1U, 2U, 3U, 5U, 64U}) {
        textplug::host::TextChecker checker(encoding);
        textplug::host::TextFault fault;
        bool ok = true;
        for (std::size_t at = 0; ok; at += partSize) {
          const bool end = at + partSize >= text.size();
          ok = checker.Check(std::string_view(text).substr(std::min(at, text.size()), partSize),
                             end, fault);
          if (end) break;
        }
        ASSERT_EQ(ok, wholeOk) << "round " << round << ", parts of " << partSize;
        if (ok) continue;
        EXPECT_EQ(fault.what, whole.what) << "round " << round << ", parts of " << partSize;
        EXPECT_EQ(fault.offset, whole.offset) << "round " << round << ", parts of " << partSize;
        EXPECT_EQ(fault.line, whole.line) << "round " << round << ", parts of " << partSize;
        EXPECT_EQ(fault.column, whole.column) << "round " << round << ", parts of " << partSize;
      }
    }
  }
  textplug::host::TextFault fault;
  EXPECT_FALSE(textplug::host::CheckText("ab\n\xE3\x81\x82x\xC3(", Encoding::Utf8, fault));
  EXPECT_EQ(fault.line, 2U);
  EXPECT_EQ(fault.column, 3U);
  EXPECT_EQ(fault.offset, 7U);
}

// Long stretches of characters of every length with little white space between them, where the
// way back takes stretches of the module's bytes at a time.
std::string Utf8Prose(std::mt19937& random) {
  static const char* const kCharacters[] = {
      "\xE6\xBC\xA2", "\xE3\x81\x82",     "\xE3\x82\xA2", "a",           "Z", "\xC3\xA9",
      "\xEF\xBD\xB6", "\xF0\x9F\x98\x80", "\xE3\x80\x82", "\xE3\x80\x80"};
  static const char* const kBreaks[] = {" ", "\t", "\n", "\t\t", "  "};
  std::string text;
  const std::size_t count = 100 + random() % 400;
  for (std::size_t i = 0; i < count; ++i) {
    text += random() % 24 == 0 ? kBreaks[random() % std::size(kBreaks)]
                               : kCharacters[random() % std::size(kCharacters)];
  }
  return text;
}

// Letters each followed by combining marks are found without the break iterator: its clusters
// are what they must be, for every kind of character before, between and after the marks.
TEST(Utf8, ClustersOfLettersWithMarksAreTheBreakIteratorsOwn) {
  static constexpr std::string_view kExtra[] = {
      "\xE2\x80\x8B",  // zero-width space, a control
      "\xEF\xBB\xBF",  // zero-width no-break space, a control
      "\xCD\x8F",      // combining grapheme joiner
      "\xE0\xBD\xB1",  // Tibetan vowel sign aa, ccc 129
  };
  std::mt19937 random(3099);
  textplug::host::ClusterBreaks breaks;
  std::vector<std::size_t> found;
  std::vector<std::size_t> expected;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t i = 0, count = 1 + random() % 6; i < count; ++i) {
      const std::size_t kind = random() % (std::size(textplug::testing::kCharacterKinds) + 8);
      text += kind < std::size(textplug::testing::kCharacterKinds)
                  ? textplug::testing::kCharacterKinds[kind]
              : kind % 2 == 0 ? "\xE3\x82\x99"
                              : kExtra[random() % std::size(kExtra)];
    }
    breaks.Find(text, found);
    breaks.FindByIterator(text, expected);
    ASSERT_EQ(found, expected) << text;
  }
}

// The conversions that this processor can run.
std::vector<textplug::host::ConversionSet> RunnableConversionSets() {
  std::vector<textplug::host::ConversionSet> sets;
  for (const auto set : textplug::host::kConversionSets) {
    if (textplug::host::CanRun(set)) sets.push_back(set);
  }
  return sets;
}

// Holds every way of running the conversions of `text` to their character walks: to the module
// and back from each command's result, also told the bytes the module was given.
void ExpectConversionsMatchTheirWalks(const Module& module, const std::string& text,
                                      const std::string& label) {
  for (const bool lf : {false, true}) {
    textplug::host::Bytes plain;
    ASSERT_TRUE(textplug::host::reference::EncodeForModule(text, lf, plain));
    for (const auto set : RunnableConversionSets()) {
      const std::string where =
          label + (lf ? ", LF to CR LF" : "") + ", set " + std::to_string(static_cast<int>(set));
      textplug::host::Bytes fast;
      bool joins = true;
      ASSERT_TRUE(textplug::host::EncodeForModuleWith(set, text, lf, fast, &joins));
      ASSERT_EQ(fast.view(), plain.view()) << where;
      for (int index = 0; index < TEXTPLUG_COMMAND_COUNT; ++index) {
        textplug::host::Bytes result;
        ASSERT_TRUE(result.Reserve(MaxResultSize(index, fast.size())));
        module.getClipData(index, result.data(), fast.c_str());
        result.AdoptWrittenText();
        textplug::host::Bytes plainBack;
        const bool plainOk =
            textplug::host::reference::DecodeFromModule(result.view(), text, plainBack);
        textplug::host::Bytes fastBack;
        const bool fastOk =
            textplug::host::DecodeFromModuleWith(set, result.view(), text, fastBack);
        ASSERT_EQ(fastOk, plainOk) << where << ", command " << index;
        ASSERT_EQ(fastBack.view(), plainBack.view()) << where << ", command " << index;
        // And as the host decodes, told the bytes the module was given, a stretch at a time.
        const textplug::host::GivenText given{fast.view(), 0, lf};
        textplug::host::Bytes givenBack;
        const bool givenOk = textplug::host::DecodeFromModuleWith(
            set, result.view(), text, givenBack, nullptr, joins, &given);
        ASSERT_EQ(givenOk, plainOk) << where << ", command " << index;
        ASSERT_EQ(givenBack.view(), plainBack.view()) << where << ", command " << index;
      }
    }
  }
}

TEST(Utf8, ConversionsMatchTheirCharacterWalks) {
  Module module;
  std::string error;
  ASSERT_TRUE(module.Load(TEXTPLUG_MODULE, error)) << error;
  std::mt19937 random(2112);
  for (int round = 0; round < 1000; ++round) {
    // Long runs of ASCII too, where the conversions move many bytes at a time.
    std::string text = round % 3 == 2 ? Utf8Prose(random) : Utf8Text(random);
    if (round % 3 == 0) text += std::string(random() % 40, 'a') + "\tb \n" + Utf8Text(random);
    ExpectConversionsMatchTheirWalks(module, text, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

constexpr std::string_view kKanji = "\xE6\xBC\xA2";

// `thing` at byte `at`, after ASCII or after kanji, then both kinds of text, past the next
// blocks, with tabs to rewrite.
std::string TextWithThingAt(std::string_view thing, std::size_t at, bool afterAscii) {
  std::string text;
  while (text.size() + kKanji.size() <= at) text += afterAscii ? "a" : kKanji;
  text.append(at - text.size(), 'b');
  text += thing;
  for (int k = 0; k < 40; ++k) (text += k % 10 == 9 ? "\t" : "x") += kKanji;
  return text + " \n";
}

// The conversions take 16, 32 and 64 bytes at a time, and read up to 64 bytes past a block:
// texts where each thing that can stand at a block's edge stands at every place around 16, 32,
// 64 and 128 bytes from the start, after ASCII or after three-byte characters. Each with a label.
std::vector<std::pair<std::string, std::string>> BlockEdgeTexts() {
  const std::string_view things[] = {
      "\xE3\x81\x82",                      // hiragana a, which goes as two bytes
      "\xEF\xBD\xB6",                      // half-width ka, which goes as one
      "\xC3\xA9",                          // e acute, which code page 932 lacks
      "\xF0\x9F\x98\x80",                  // an emoji, outside the plane
      "\n",                                // a line end, CR LF for the module
      "\r\n",                              // a line end with its CR
      "\t",                                // a tab, which the commands rewrite
      "\xE3\x80\x80",                      // an ideographic space
      "\xCC\x81",                          // a combining mark, joining what is before it
      "\xE3\x81\x8B\xE3\x82\x99",          // ka and a combining dakuten
      "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",  // thumbs up and a skin tone
  };
  std::vector<std::pair<std::string, std::string>> texts;
  for (const bool afterAscii : {true, false}) {
    for (const std::size_t edge : {16U, 32U, 64U, 128U}) {
      for (std::size_t at = edge - 4; at <= edge + 1; ++at) {
        for (const std::string_view thing : things) {
          texts.emplace_back("at " + std::to_string(at) +
                                 (afterAscii ? " after ASCII, " : " after kanji, ") +
                                 std::string(thing),
                             TextWithThingAt(thing, at, afterAscii));
        }
      }
    }
  }
  return texts;
}

TEST(Utf8, ConversionsMatchTheirCharacterWalksAtTheEdgesOfBlocks) {
  Module module;
  std::string error;
  ASSERT_TRUE(module.Load(TEXTPLUG_MODULE, error)) << error;
  for (const auto& [label, text] : BlockEdgeTexts()) {
    ExpectConversionsMatchTheirWalks(module, text, label);
    if (HasFatalFailure()) return;
  }
}

TEST(Utf8, EachCharacterGoesAsOneStandInOfTheWidthOfItsFirstCodePoint) {
  // A character that code page 932 has goes as itself, one it lacks as a stand-in of two
  // columns when it is wide, else of one; a cluster by its first code point.
  struct Row {
    std::string_view text;
    std::string_view module;  // with LF as CR LF
  };
  const Row rows[] = {
      {"\xE6\xBC\xA2", "\x8A\xBF"},                      // a kanji, in code page 932
      {"\xEF\xBD\xB6", "\xB6"},                          // half-width ka, one byte there
      {"\xF0\xA0\xAE\x9F", "\x81\xA0"},                  // a wide ideograph it lacks
      {"\xC3\xA9", "?"},                                 // e acute, narrow, which it lacks
      {"\xE3\x81\x8B\xE3\x82\x99", "\x82\xA9"},          // ka and a combining dakuten
      {"e\xCC\x81\xCC\xA3x", "ex"},                      // e with two combining marks
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\x81\xA0"},  // thumbs up and a skin tone
      {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x87\xAF", "??"},  // a flag, and half of one
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
       "\x81\xA0"},                                          // a family, joined by ZWJ
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "\x81\xA0"},  // a syllable in jamo
      {"\xEA\xB0\x80\xE1\x86\xA8", "\x81\xA0"},              // a syllable and a trailing jamo
      {"\xD8\x80"
       "1",
       "?"},                              // a Prepend and what it goes before
      {"\xE0\xA4\x95\xE0\xA4\xBF", "?"},  // a SpacingMark after its consonant
      {" \xCC\x81 ", "? "},               // a space with a mark is no white space
      {"\xE3\x80\x80\xE3\x82\x99\xE3\x80\x80", "\x81\xA0\x81\x40"},  // nor an ideographic one
      {"\t\xCC\x81", "\t?"},                           // a mark after a tab stands alone
      {"a\xCC\x81\n\xCC\x81\r\xCC\x81", "a\r\n?\r?"},  // line ends part clusters
      {"\xCC\x81\xCC\x81", "?"},                       // a mark that starts a text
      // The half-width voiced mark, a character of code page 932, stays one, as there.
      {"\xEF\xBD\xB6\xEF\xBE\x9E", "\xB6\xDE"},
      {"\xEF\xBD\xB6\xCC\x81\xEF\xBE\x9E\xCC\x81", "\xB6\xDE"},
      {"\xF0\x9F\x91\x8D\xEF\xBE\x9E\xE2\x80\x8D\xF0\x9F\x91\x8D", "\x81\xA0\xDE\x81\xA0"},
  };
  for (const Row& row : rows) {
    for (const auto encode : {+[](std::string_view t, textplug::host::Bytes&out) {
                                return textplug::host::EncodeForModule(t, true, out);
                              },
                              +[](std::string_view t, textplug::host::Bytes&out) {
                                return textplug::host::reference::EncodeForModule(t, true, out);
                              }}) {
      textplug::host::Bytes module;
      ASSERT_TRUE(encode(row.text, module));
      EXPECT_EQ(module.view(), row.module) << row.text;
      // The module's bytes as its result: they take back every character of the text.
      for (const bool fast : {true, false}) {
        textplug::host::Bytes back;
        ASSERT_TRUE(
            fast ? textplug::host::DecodeFromModule(module.view(), row.text, back)
                 : textplug::host::reference::DecodeFromModule(module.view(), row.text, back));
        std::string expected;
        for (const char c : row.text)
          expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(back.view(), expected) << row.text;
      }
    }
  }
}

TEST(Utf8, EncodingAppendsAfterWhatTheBufferHolds) {
  // A buffer that already holds text, with no room to spare: the conversion must make room for
  // what it adds after that text, not for the new text alone.
  std::mt19937 random(77);
  const std::string prefix(1000, 'x');
  std::string text;
  while (text.size() < 4000) text += Utf8Text(random) + "\n";
  using Encode = bool (*)(std::string_view, bool, textplug::host::Bytes&);
  const Encode fast = [](std::string_view utf8, bool lf, textplug::host::Bytes& out) {
    return textplug::host::EncodeForModule(utf8, lf, out);
  };
  for (const bool lf : {false, true}) {
    for (const Encode encode : {fast, &textplug::host::reference::EncodeForModule}) {
      textplug::host::Bytes alone;
      ASSERT_TRUE(encode(text, lf, alone));
      textplug::host::Bytes after;
      ASSERT_TRUE(after.Append(prefix));
      ASSERT_TRUE(encode(text, lf, after));
      ASSERT_EQ(after.view(), prefix + std::string(alone.view()));
    }
  }
}

}  // namespace

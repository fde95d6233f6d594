/*
 * Builds the benchmark's input texts in code page 932, either by drawing random lines or by
 * repeating one byte or line end. MakeCorpus starts a new generator from the same seed on each
 * call, so a text does not depend on which others were built before it. The line methods append to
 * the caller's string and take their choices from one random sequence, so an added, removed or
 * reordered draw changes the text that follows.
 */
#include "bench/corpus.h"

#include <random>

namespace textplug::bench {
namespace {

// Two-byte characters of code page 932: kanji, hiragana, katakana and full-width forms.
constexpr const char* kWide[] = {
    "\x93\xFA", "\x96\x7B", "\x8C\xEA", "\x95\xB6", "\x8F\x91", "\x8E\x9A", "\x8A\xBF", "\x8D\x73",
    "\x82\xA0", "\x82\xA2", "\x82\xA4", "\x82\xA6", "\x82\xA8", "\x82\xA9", "\x82\xAB", "\x82\xF1",
    "\x83\x41", "\x83\x43", "\x83\x45", "\x83\x4A", "\x83\x4C", "\x83\x93", "\x81\x42", "\x81\x41",
    "\x82\x60", "\x82\x61", "\x82\x4F", "\x82\x50", "\x81\x69", "\x81\x6A", "\x88\x9F", "\xE0\x40"};
constexpr const char* kWords[] = {"int", "return", "value", "for", "if", "std::size_t",
                                  "i",   "count",  "=",     "+=",  "(",  ")",
                                  "{",   "}",      ";",     "0",   "x",  "//"};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}
  // The standard fixes mt19937's output but not how its distributions use it, so a plain remainder
  // keeps the bytes alike across libraries. `n` must not be 0.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  void JapaneseLine(std::string& out) {
    if (Below(10) == 0) {  // a run of empty lines
      for (std::size_t i = 0, n = 1 + Below(3); i < n; ++i) out += "\r\n";
      return;
    }
    switch (Below(5)) {
      case 0:
        out += "    ";
        break;
      case 1:
        out += "\t";
        break;
      case 2:
        out += "\x81\x40";
        break;
      default:
        break;
    }
    // Counts bytes, 10 to 149, not characters; a two-byte character may overshoot by one, as from
    // 148 to 150 with a target of 149.
    const std::size_t target = 10 + Below(140);
    const std::size_t start = out.size();
    while (out.size() - start < target) {
      const std::size_t pick = Below(20);
      if (pick < 13) {
        out += kWide[Below(std::size(kWide))];
      } else if (pick < 15) {
        out += static_cast<char>(0xB1 + Below(40));  // one-byte katakana
      } else if (pick < 18) {
        out += static_cast<char>('a' + Below(26));
      } else if (pick == 18) {
        out += Below(2) ? " " : "\t";
      } else {
        out += "\x81\x40";
      }
    }
    if (Below(4) == 0) out += Below(2) ? "  " : "\t ";
    out += "\r\n";
  }

  void SourceLine(std::string& out) {
    if (Below(8) == 0) {
      out += "\r\n";
      return;
    }
    const std::size_t depth = Below(5);
    for (std::size_t i = 0; i < depth; ++i) out += Below(3) == 0 ? "    " : "\t";
    for (std::size_t i = 0, n = 1 + Below(8); i < n; ++i) {
      if (i > 0) out += ' ';
      out += kWords[Below(std::size(kWords))];
    }
    if (Below(5) == 0) out += Below(2) ? " " : "\t";
    out += "\r\n";
  }

 private:
  std::mt19937 random_;
};

}  // namespace

const char* CorpusName(Corpus corpus) {
  switch (corpus) {
    case Corpus::Japanese:
      return "japanese";
    case Corpus::Source:
      return "source";
    case Corpus::OneLine:
      return "one-line";
    case Corpus::Tabs:
      return "tabs";
    case Corpus::LeadBytes:
      return "lead-bytes";
    case Corpus::LineEnds:
      return "line-ends";
  }
  return "?";
}

std::string MakeCorpus(Corpus corpus, std::size_t size) {
  std::string text;
  // The loops stop only once a line reaches `size`; the slack holds that last line, at most 158
  // bytes: indent 4, body 150, trailing blanks 2, line end 2.
  text.reserve(size + 256);
  Generator generator(20261220);
  switch (corpus) {
    case Corpus::Japanese:
      while (text.size() < size) generator.JapaneseLine(text);
      break;
    case Corpus::Source:
      while (text.size() < size) generator.SourceLine(text);
      break;
    case Corpus::OneLine:
      while (text.size() < size) {
        generator.JapaneseLine(text);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // A run of empty lines is stripped to nothing, so it adds just this space.
        text += ' ';
      }
      break;
    case Corpus::Tabs:
      text.assign(size, '\t');
      break;
    case Corpus::LeadBytes:
      text.assign(size, '\x81');
      // 0x81 is a lead byte and also a valid trail byte, so only pairing from the start of the
      // text tells where a character begins.
      break;
    case Corpus::LineEnds:
      // An odd `size` comes out one byte short: 5 gives 4.
      for (std::size_t i = 0; i < size / 2; ++i) text += "\r\n";
      break;
  }
  return text;
}

}  // namespace textplug::bench

// The encoding layer: names, detection, and texts in every encoding through the module and back,
// from the table in tests/cases/encodings.txt, fed in parts of every size; and the same text in
// every encoding against the UTF-8 path.
#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/decoder.h"
#include "host/detect.h"
#include "host/encoded_output.h"
#include "host/encoding_choice.h"
#include "host/encoding_names.h"
#include "host/output_newline.h"
#include "tests/case_file.h"
#include "tests/iconv_text.h"
#include "tests/module_fixture.h"

namespace {

using textplug::host::Decoder;
using textplug::host::EncodingFault;
using textplug::host::Originals;
using textplug::host::OutputNewline;
using textplug::host::TextEncoding;

// One record of the table: its kind, then its fields, quoted texts unescaped.
struct Record {
  // Counts from 1 and includes the comment and blank lines the reader skips, so a failure message
  // names the line as an editor shows it.
  int line = 0;
  // The kind is fields[0], so the values of a case start at index 1. Each test states how many
  // fields its kind has, and Records hands out only records of that length.
  std::vector<std::string> fields;
};

// Setting bit 0x20 folds capitals to small letters, so 'E' and 'e' both give 14. Nothing is
// checked: the caller must pass a hexadecimal digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The escapes \t \r \n \\ \" \xNN of a quoted text that starts at `at`; leaves `at` after it.
std::string Unquote(const std::string& line, std::size_t& at) {
  std::string text;
  // `at` comes in on the opening quote, which the first ++at steps over.
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\') {
      text += line[at];
      continue;
    }
    const char e = line[++at];
    if (e == 'x') {
      // "\xE3" gives 14 * 16 + 3 = 227, the byte E3. The loop's own ++at then passes the second
      // digit, so only 2 is added here.
      text += static_cast<char>(HexDigit(line[at + 1]) * 16 + HexDigit(line[at + 2]));
      at += 2;
    } else {
      text += e == 't' ? '\t' : e == 'r' ? '\r' : e == 'n' ? '\n' : e;
    }
  }
  // Steps over the closing quote, so that the caller goes on with the next field.
  ++at;
  return text;
}

// Splits each line at spaces; only a quoted field may hold spaces, escapes or nothing at all.
std::vector<Record> ReadTable() {
  std::ifstream file(TEXTPLUG_ENCODING_CASES);
  std::vector<Record> records;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    Record record{number, {}};
    for (std::size_t at = 0; at < line.size();) {
      if (line[at] == ' ') {
        ++at;
      } else if (line[at] == '"') {
        record.fields.push_back(Unquote(line, at));
      } else {
        const std::size_t end = line.find(' ', at);
        // For the last field `end` is npos; the count is then far too large and substr cuts it to
        // the rest of the line.
        record.fields.push_back(line.substr(at, end - at));
        at = end == std::string::npos ? line.size() : end;
      }
    }
    records.push_back(record);
  }
  // Without this a missing or empty table would surface only as kinds with no cases; the message
  // gives the path that was tried.
  EXPECT_FALSE(records.empty()) << TEXTPLUG_ENCODING_CASES;
  return records;
}

// The table is read once, on the first call, and shared by all tests in the process.
std::vector<Record> Records(const std::string& kind, std::size_t fields) {
  static const std::vector<Record> table = ReadTable();
  std::vector<Record> chosen;
  for (const Record& record : table) {
    if (record.fields[0] != kind) continue;
    // A record of the wrong length fails the test but is also left out, so that callers can index
    // up to `fields` - 1 without a check.
    EXPECT_EQ(record.fields.size(), fields) << "line " << record.line;
    if (record.fields.size() == fields) chosen.push_back(record);
  }
  // A misspelt kind would otherwise give a loop that runs no case and a test that passes.
  EXPECT_FALSE(chosen.empty()) << kind;
  return chosen;
}

// "-" stands for no command, since an unquoted field cannot be empty; "0,3" gives 0 and then 3,
// run in that order.
std::vector<int> Commands(const std::string& list) {
  std::vector<int> commands;
  if (list == "-") return commands;
  std::stringstream in(list);
  for (std::string index; std::getline(in, index, ',');) commands.push_back(std::stoi(index));
  return commands;
}

// Names other than "lf" and "crlf" mean Keep, so a misspelt mode in the table is not reported
// here.
OutputNewline NewlineMode(const std::string& name) {
  return name == "lf"     ? OutputNewline::Lf
         : name == "crlf" ? OutputNewline::CrLf
                          : OutputNewline::Keep;
}

// `ok` tells only that the whole input was decoded. Where decoding stops, `fault` holds the reason
// and `text` stays empty, as nothing is written before all parts are in.
struct Outcome {
  bool ok = false;
  std::string text;
  EncodingFault fault;
};

// Runs a text through the layer as a host does: decoded part after part of `partSize` bytes,
// the commands run on it, and the result restored and written a line at a time.
Outcome Transcode(const std::string& input, const std::string& from, const std::string& to,
                  OutputNewline newline, const std::vector<int>& commands, std::size_t partSize) {
  Outcome outcome;
  const std::optional<TextEncoding> in = textplug::host::ResolveEncoding(from);
  // "=" asks for the result in the encoding of the input.
  const std::optional<TextEncoding> out = to == "=" ? in : textplug::host::ResolveEncoding(to);
  if (!in || !out) {
    ADD_FAILURE() << "unknown encoding " << from << " or " << to;
    return outcome;
  }
  Decoder decoder(*in, *out);
  std::string module;
  Originals originals;
  // The test for at == 0 lets an empty input through once, so that the decoder still gets its last
  // part.
  for (std::size_t at = 0; at < input.size() || at == 0; at += partSize) {
    // Five bytes in parts of 2 start at 0, 2 and 4, and only the third is the last, as 4 + 2
    // reaches 5.
    const bool last = at + partSize >= input.size();
    if (!decoder.Feed(std::string_view(input).substr(at, partSize), last, module, originals,
                      outcome.fault)) {
      return outcome;
    }
  }
  // Commands see the whole decoded text, never a part, and each works on the result of the one
  // before.
  for (const int command : commands) module = textplug::testing::RunCommand(command, module);

  // The decoder is asked only after the text is fed, and its answer is used in place of the
  // encoding that was asked for.
  const TextEncoding written = to == "=" ? decoder.Input() : *out;
  textplug::host::EncodedOutput output(decoder, written, newline, originals,
                                       [&outcome](std::string_view piece, std::string&) {
                                         outcome.text += piece;
                                         return true;
                                       });
  EXPECT_TRUE(output.ok());
  std::string error;
  // A piece runs up to and including its LF: "a\nb" is written as "a\n" and "b". Failed writes are
  // reported by the expectations and do not clear `ok`.
  for (std::size_t at = 0; at < module.size();) {
    const std::size_t lineEnd = module.find('\n', at);
    const std::size_t end = lineEnd == std::string::npos ? module.size() : lineEnd + 1;
    EXPECT_TRUE(output.Write(std::string_view(module).substr(at, end - at), error)) << error;
    at = end;
  }
  // Has to follow the last Write, and `text` is complete only after it.
  EXPECT_TRUE(output.Finish(error)) << error;
  outcome.ok = true;
  return outcome;
}

// Larger than any text here, so the first part is also the last; half of npos keeps the sum of
// position and part size from wrapping.
constexpr std::size_t kWhole = std::string::npos / 2;
// Size 1 cuts between every two bytes, so inside each multi-byte character, escape sequence and CR
// LF; the others move the cuts about.
constexpr std::size_t kPartSizes[] = {1, 2, 3, 5, 7, kWhole};

TEST(EncodingNames, MeanTheirEncodingsInAnyCase) {
  for (const Record& r : Records("name", 3)) {
    const std::optional<TextEncoding> encoding = textplug::host::ResolveEncoding(r.fields[1]);
    // Stops the test here, because the next lines read through the optional.
    ASSERT_TRUE(encoding.has_value()) << r.fields[1];
    EXPECT_EQ(encoding->label, r.fields[2]) << r.fields[1];
    EXPECT_EQ(encoding->transliterate, r.fields[1].find('/') != std::string::npos);
  }
  for (const Record& r : Records("unknown", 2)) {
    EXPECT_FALSE(textplug::host::ResolveEncoding(r.fields[1]).has_value()) << r.fields[1];
  }
}

TEST(EncodingDetection, FollowsItsRulesInOrder) {
  for (const Record& r : Records("detect", 3)) {
    EXPECT_EQ(textplug::host::DetectEncoding(r.fields[2], true).encoding.label, r.fields[1])
        << "line " << r.line;
  }
}

TEST(EncodingDetection, LooksAtTheFirst64KilobytesOnly) {
  // UTF-8 that a Shift_JIS byte follows only past the first 64 KB, and a cut character there.
  std::string text(textplug::host::kDetectionSize - 1, 'a');
  // The letters leave one byte of the window free, so E3 falls inside it and 81 82 outside. The 82
  // A0 that follows cannot be UTF-8 and must not count.
  text += "\xE3\x81\x82\x82\xA0";
  EXPECT_EQ(textplug::host::DetectEncoding(text, true).encoding.label, "UTF-8");
}

// A sample cut inside a character is valid UTF-8 where its last bytes begin one, whatever the
// cut took away.
TEST(EncodingDetection, TakesASampleCutInsideACharacter) {
  const TextEncoding utf8 = *textplug::host::ResolveEncoding("utf-8");
  const TextEncoding sjis = *textplug::host::ResolveEncoding("cp932");
  const struct {
    std::string_view tail;
    // The expected answer when the sample may be cut. A lead byte alone is not enough where the
    // next byte is known: E0 needs A0 or above, ED at most 9F, F0 at least 90 and F4 at most 8F,
    // so E0 passes and E0 9F does not.
    bool cutValid;
  } table[] = {
      {"\xE3", true},      {"\xE3\x81", true},     {"\xE0", true},      {"\xE0\xA0", true},
      {"\xE0\x9F", false}, {"\xED\x9F", true},     {"\xED\xA0", false}, {"\xF0\x90\x80", true},
      {"\xF0\x8F", false}, {"\xF4\x8F\xBF", true}, {"\xF4\x90", false}, {"\xC2", true},
      {"\xC0", false},     {"\x80", false},        {"\xF5", false},     {"\xE3\x81\x82", true},
  };
  for (const auto& row : table) {
    const std::string sample = "abc\xE3\x81\x82" + std::string(row.tail);
    // With no cut allowed, only the row whose tail is a complete character is valid.
    const bool whole = row.tail == "\xE3\x81\x82";
    EXPECT_EQ(textplug::host::IsValidIn(utf8, sample, true), row.cutValid)
        << textplug::cases::Printable(sample);
    EXPECT_EQ(textplug::host::IsValidIn(utf8, sample, false), whole)
        << textplug::cases::Printable(sample);
  }
  // These two bytes are one kana in Shift_JIS, but 82 can only continue a character in UTF-8, so
  // allowing for a cut at the end does not help.
  EXPECT_FALSE(textplug::host::IsValidIn(utf8, "\x82\xA0", true));
  EXPECT_TRUE(textplug::host::IsValidIn(sjis, "\x82\xA0", true));
}

TEST(EncodingLayer, ConvertsEveryTableCaseInPartsOfAnySize) {
  for (const Record& r : Records("convert", 7)) {
    // The expected text does not depend on the part size, so a difference at one size points to
    // state lost between two calls of Feed.
    for (const std::size_t partSize : kPartSizes) {
      const Outcome o = Transcode(r.fields[5], r.fields[1], r.fields[2], NewlineMode(r.fields[3]),
                                  Commands(r.fields[4]), partSize);
      EXPECT_TRUE(o.ok) << "line " << r.line << ": " << o.fault.what;
      EXPECT_EQ(textplug::cases::Printable(o.text), textplug::cases::Printable(r.fields[6]))
          << "line " << r.line << ", parts of " << partSize;
    }
  }
}

TEST(EncodingLayer, FindsEveryTableFaultWhereItIs) {
  for (const Record& r : Records("fault", 6)) {
    for (const std::size_t partSize : kPartSizes) {
      const Outcome o =
          Transcode(r.fields[3], r.fields[1], r.fields[2], OutputNewline::Keep, {}, partSize);
      EXPECT_FALSE(o.ok) << "line " << r.line;
      // The table gives the place as "line:column", and it must be the same however the input was
      // cut.
      EXPECT_EQ(std::to_string(o.fault.line) + ":" + std::to_string(o.fault.column), r.fields[4])
          << "line " << r.line << ", parts of " << partSize;
      // The advice comes from the text around the fault, which small parts do not show.
      if (partSize == kWhole) {
        EXPECT_EQ(o.fault.what, r.fields[5]) << "line " << r.line;
      }
    }
  }
}

using textplug::testing::Iconv;

TEST(EncodingLayer, GivesEveryEncodingTheResultOfItsUtf8Text) {
  // Japanese text that every one of the encodings has: kana, kanji, full-width forms, the
  // ideographic space, tabs and runs of spaces, empty lines, a long line that folds.
  std::string utf8 =
      "\t日本語の　文章\t です。  \r\n\r\n\r\n  ＡＢＣ\tabc\t\t１２３　\r\n"
      "かなカナ漢字、。「」\t\r\n";
  // Ninety full-width characters take 180 columns, well over the 70 at which folding breaks a
  // line.
  for (int i = 0; i < 30; ++i) utf8 += "長い行";
  utf8 += "\r\n";
  const char* const encodings[] = {"utf-8", "utf-16le", "utf-16be",
                                   "sjis",  "euc-jp",   "iso-2022-jp"};
  for (int command = 0; command < 7; ++command) {
    // The UTF-8 result is the yardstick for all pairs of encodings. Input and expected output are
    // converted by iconv, so the layer is not checked against its own conversions.
    const Outcome oracle =
        Transcode(utf8, "utf-8", "utf-8", OutputNewline::Keep, {command}, kWhole);
    for (const char* from : encodings) {
      const std::string input = Iconv(utf8, from, "UTF-8");
      for (const char* to : encodings) {
        const std::string expected = Iconv(oracle.text, to, "UTF-8");
        const Outcome o = Transcode(input, from, to, OutputNewline::Keep, {command}, 4093);
        // UTF-16 output starts with a byte-order mark, while iconv writes none when the byte order
        // is part of the name, so the mark is put before the expected text.
        const std::string mark = std::string(to).starts_with("utf-16")
                                     ? (std::string(to) == "utf-16le" ? "\xFF\xFE" : "\xFE\xFF")
                                     : "";
        EXPECT_TRUE(o.ok) << from << " " << o.fault.what;
        // Compared inside EXPECT_TRUE so that a failure prints the command and encodings, not raw
        // bytes.
        EXPECT_TRUE(o.text == mark + expected) << command << " from " << from << " to " << to;
      }
    }
  }
}

TEST(OutputNewlines, RewriteLineEndsCutBetweenPieces) {
  const struct {
    OutputNewline mode;
    std::string expected;
  } table[] = {
      {OutputNewline::Keep, "a\r\nb\nc\rd\r"},
      {OutputNewline::Lf, "a\nb\nc\rd\r"},
      {OutputNewline::CrLf, "a\r\nb\r\nc\rd\r"},
  };
  const std::string text = "a\r\nb\nc\rd\r";
  for (const auto& row : table) {
    // Both ends are included, so the writer also gets an empty first or last piece.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      textplug::host::NewlineWriter writer(row.mode);
      std::string out;
      // false says that more follows. Cut at 2, the piece is "a\r": for Lf the CR must not go out
      // yet, since the next piece starts with the LF that makes it a line end.
      writer.Write(std::string_view(text).substr(0, cut), false, out);
      // true ends the text, so the CR at its very end has to come out as it is; a lone CR is not a
      // line end in any mode.
      writer.Write(std::string_view(text).substr(cut), true, out);
      EXPECT_EQ(out, row.expected) << "cut at " << cut;
    }
  }
}

TEST(EncodingChoice, SettlesWhatTheOptionsLeaveOpenFromTheText) {
  using textplug::host::EncodingChoice;
  const struct {
    const char* input;   // -e, or null
    const char* output;  // -E, or null
    std::string text;
    const char* in;
    const char* out;
    // Empty where the reason is not compared. The third row's bytes are valid UTF-8 as well, yet
    // an encoding given by name is kept over what the text suggests.
    const char* reason;
  } table[] = {
      {nullptr, nullptr, "\x82\xA0\x82\xA2\x82\xA4\r\n", "Shift_JIS", "Shift_JIS", ""},
      {"auto", "utf-8", "\xA4\xA2\xA4\xA4\xA4\xA6\xA4\xA8\r\n", "EUC-JP", "UTF-8", ""},
      {"cp932", nullptr, "\xE3\x81\x82", "Shift_JIS", "Shift_JIS", "as given"},
      {nullptr, "utf-16", "a", "UTF-8", "UTF-16", "ASCII only"},
  };
  for (const auto& row : table) {
    EncodingChoice choice;
    // A null leaves the choice as constructed, as when the option is not given.
    if (row.input != nullptr) {
      ASSERT_TRUE(textplug::host::ChooseInput(row.input, choice));
    }
    if (row.output != nullptr) {
      ASSERT_TRUE(textplug::host::ChooseOutput(row.output, choice));
    }
    const textplug::host::SettledEncodings settled = textplug::host::Settle(choice, row.text, true);
    EXPECT_EQ(settled.input.label, row.in) << row.text;
    EXPECT_EQ(settled.output.label, row.out) << row.text;
    if (*row.reason != '\0') {
      EXPECT_EQ(settled.reason, row.reason);
    }
  }
  // "auto" is accepted for input in the table above but refused for output, and a transliterating
  // name is refused for input.
  EncodingChoice choice;
  EXPECT_FALSE(textplug::host::ChooseInput("sjis//TRANSLIT", choice));
  EXPECT_FALSE(textplug::host::ChooseOutput("auto", choice));
  EXPECT_FALSE(textplug::host::ChooseOutputNewline("cr", choice));
}

TEST(EncodingChoice, CountsTheKindsOfLineEndAcrossPieces) {
  const struct {
    std::string text;
    const char* name;
  } table[] = {
      {"a\r\nb\r\n", "CR LF"},
      {"a\nb", "LF"},
      {"a\r\nb\n", "CR LF and LF (mixed)"},
      {"a\rb", "none"},
  };
  for (const auto& row : table) {
    // A cut between CR and LF must still count one CR LF, not an LF, so the counter has to
    // remember a CR that ended the piece before. The last row shows that a lone CR counts as no
    // line end.
    for (std::size_t cut = 0; cut <= row.text.size(); ++cut) {
      textplug::host::LineEndCount count;
      count.Count(std::string_view(row.text).substr(0, cut));
      count.Count(std::string_view(row.text).substr(cut));
      EXPECT_EQ(count.Name(), row.name) << "cut at " << cut;
    }
  }
}

}  // namespace

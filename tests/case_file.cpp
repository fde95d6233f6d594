/*
 * Turns a text table of cases into CaseFile records, looks up expected results in them, and shows
 * bytes in printable form. ReadCaseFile hands each line that is neither blank nor a comment to
 * ReadCaseLine, which chooses by the first word and lets a PieceReader expand the rest into bytes.
 * Lines build on earlier ones: an input or a result goes to the case opened last, and `=` in a
 * result copies that case's input as it stands then, so the input must come first. A failure
 * travels back up as a bare reason, and ReadCaseFile puts the path and line number in front.
 */
#include "tests/case_file.h"

#include <cstdio>
#include <fstream>
#include <string_view>
#include <utility>

namespace textplug::cases {
namespace {

// Reads a piece of a case line from `pos` on, one at a time, each with its repeat count.
class PieceReader {
 public:
  // Keeps references to `text` and `input`, not copies, so both must outlive the reader.
  // ParsePieces meets this by using a temporary reader within one expression.
  PieceReader(const std::string& text, std::size_t pos, const std::string& input)
      : text_(text), pos_(pos), input_(input) {}

  // Appends the pieces to `out`; false with the reason in `error`.
  bool ReadAll(std::string& out, std::string& error) {
    // The result replaces what `out` held, so a second input line in a case overrides the first.
    out.clear();
    while (true) {
      while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
      // Running out of text between pieces is success, so a key with nothing after it gives an
      // empty string.
      if (pos_ >= text_.size()) return true;
      std::string piece;
      const bool read = text_[pos_] == '"' ? ReadQuoted(piece, error) : ReadName(piece, error);
      std::size_t repeat = 1;
      // The star must touch its piece. In `TAB *3` the blank ends the piece, and ReadName then
      // meets the star with an empty word and fails.
      if (!read || !ReadRepeat(repeat, error)) return false;
      for (std::size_t i = 0; i < repeat; ++i) out += piece;
    }
  }

 private:
  // "quoted bytes", with their escapes.
  bool ReadQuoted(std::string& piece, std::string& error) {
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      // ReadEscape overwrites the backslash in `c` with the decoded byte. If the text ends at the
      // escape, the check after the loop reports the missing quote instead.
      if (c == '\\' && (pos_ >= text_.size() || !ReadEscape(c, error))) {
        if (pos_ >= text_.size()) break;
        return false;
      }
      piece += c;
    }
    if (pos_ >= text_.size()) {
      error = "unterminated quote";
      return false;
    }
    // Past the closing quote, where ReadRepeat looks for a star.
    ++pos_;
    return true;
  }

  // The escape after a backslash, as the byte `c` stands for.
  bool ReadEscape(char& c, std::string& error) {
    const char e = text_[pos_++];
    static const std::pair<char, char> kEscapes[] = {
        {'t', '\t'}, {'r', '\r'}, {'n', '\n'}, {'\\', '\\'}, {'"', '"'}};
    for (const auto& [name, byte] : kEscapes) {
      if (e == name) {
        c = byte;
        return true;
      }
    }
    if (e != 'x') {
      error = "unknown escape \\";
      error += e;
      return false;
    }
    if (pos_ + 2 > text_.size()) {
      error = "short \\x escape";
      return false;
    }
    c = static_cast<char>(std::stoi(text_.substr(pos_, 2), nullptr, 16));
    pos_ += 2;
    return true;
  }

  // A named piece, or `=` for the input.
  bool ReadName(std::string& piece, std::string& error) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '*') ++pos_;
    // A star ends the name too, so `WSP*2` gives the word WSP and leaves `*2` for ReadRepeat.
    const std::string word = text_.substr(start, pos_ - start);
    static const std::pair<std::string_view, std::string_view> kNames[] = {
        {"TAB", "\t"}, {"CR", "\r"},        {"LF", "\n"},       {"CRLF", "\r\n"},
        {"SP", " "},   {"WSP", "\x81\x40"}, {"LTR", "\x82\xA0"}};
    if (word == "=") {
      piece.assign(input_);
      return true;
    }
    for (const auto& [name, bytes] : kNames) {
      if (word == name) {
        piece.assign(bytes);
        return true;
      }
    }
    error = "unknown piece '" + word + "'";
    return false;
  }

  // `*N` after a piece.
  bool ReadRepeat(std::size_t& repeat, std::string& error) {
    // Without a star, `repeat` keeps the 1 that ReadAll set.
    if (pos_ >= text_.size() || text_[pos_] != '*') return true;
    const std::size_t start = ++pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    // Checked before std::stoul, which throws when it is given no digits.
    if (pos_ == start) {
      error = "a number must follow *";
      return false;
    }
    repeat = std::stoul(text_.substr(start, pos_ - start));
    return true;
  }

  const std::string& text_;
  // The first byte not yet read; each reading method starts here and leaves it just past what it
  // took.
  std::size_t pos_;
  const std::string& input_;
};

bool ParsePieces(const std::string& text, std::size_t pos, const std::string& input,
                 std::string& out, std::string& error) {
  return PieceReader(text, pos, input).ReadAll(out, error);
}

// One line of a case file that is no comment, numbered `number`, into `file`.
bool ReadCaseLine(const std::string& line, int number, CaseFile& file, std::string& error) {
  const std::size_t space = line.find(' ');
  const std::string key = line.substr(0, space);
  // Without a space this is the end of the line, still a valid start for substr and ParsePieces,
  // which then see an empty text.
  const std::size_t rest = space == std::string::npos ? line.size() : space + 1;
  if (key == "case") {
    // The name is the rest of the line as written, blanks and quotes included; it is not read as
    // pieces.
    file.cases.push_back(Case{line.substr(rest), {}, {}});
    return true;
  }
  if (key == "caption") {
    // In `caption 2 TAB` the index starts at 8, this space is at 9 and the pieces start at 10.
    const std::size_t next = line.find(' ', rest);
    if (next == std::string::npos) {
      error = "caption needs an index and a text";
      return false;
    }
    const auto index = std::stoul(line.substr(rest, next - rest));
    // Captions may come in any order: index 2 first makes three entries, the two before it empty
    // until their own lines come.
    if (file.captions.size() <= index) file.captions.resize(index + 1);
    return ParsePieces(line, next + 1, "", file.captions[index], error);
  }
  const bool result = !key.empty() && key[0] >= '0' && key[0] <= '9';
  if (key != "input" && !result) {
    error = "unknown key '" + key + "'";
    return false;
  }
  // Must come before cases.back(), which needs at least one case.
  if (file.cases.empty()) {
    error = key == "input" ? "input before any case" : "result before any case";
    return false;
  }
  Case& c = file.cases.back();
  if (key == "input") return ParsePieces(line, rest, "", c.input, error);
  Expectation e;
  // A command is one digit, and what follows it can only be the code page mark: `3@1252` is
  // command 3, while `12` fails as an unknown result key.
  e.command = key[0] - '0';
  e.line = number;
  if (key.size() > 1) {
    if (key.substr(1) != "@1252") {
      error = "unknown result key '" + key + "'";
      return false;
    }
    e.singleByteCodePage = true;
  }
  if (!ParsePieces(line, rest, c.input, e.expected, error)) return false;
  c.expectations.push_back(e);
  return true;
}

}  // namespace

bool ReadCaseFile(const std::string& path, CaseFile& file, std::string& error) {
  // Binary mode keeps the bytes as they are on every platform, so a CR before the LF has to be
  // removed below.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before any line is skipped, so the number matches the one an editor shows.
    ++number;
    // Done before the test for an empty line, so that a blank line ending in CR LF is skipped too.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string why;
    if (!ReadCaseLine(line, number, file, why)) {
      error = path;
      error += ':';
      error += std::to_string(number);
      error += ": ";
      error += why;
      return false;
    }
  }
  return true;
}

// An exact match on the code page kind wins at once. A single-byte request otherwise falls back to
// the general result, while a general request never gets a single-byte one. The pointer leads into
// `c` and is valid only while its expectations stay unchanged.
const std::string* ExpectedResult(const Case& c, int command, bool singleByteCodePage) {
  const std::string* found = nullptr;
  for (const Expectation& e : c.expectations) {
    if (e.command != command) continue;
    if (e.singleByteCodePage == singleByteCodePage) return &e.expected;
    if (!e.singleByteCodePage) found = &e.expected;
  }
  return found;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (const char ch : bytes) {
    // Where char is signed, 0x82 would be negative and print as FFFFFF82 instead of 82.
    const auto b = static_cast<unsigned char>(ch);
    if (b == '\\')
      out += "\\\\";
    else if (b == '\t')
      out += "\\t";
    else if (b == '\r')
      out += "\\r";
    else if (b == '\n')
      out += "\\n";
    else if (b >= 0x20 && b < 0x7F)
      out += static_cast<char>(b);
    else {
      // Four characters such as \x82 and the closing NUL.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

}  // namespace textplug::cases

#include "tests/case_file.h"

#include <cstdio>
#include <fstream>
#include <string_view>
#include <utility>

namespace textplug::cases {
namespace {

bool ParsePieces(const std::string& text, std::size_t pos, const std::string& input,
                 std::string& out, std::string& error) {
  out.clear();
  while (true) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos >= text.size()) return true;
    std::string piece;
    if (text[pos] == '"') {
      ++pos;
      while (pos < text.size() && text[pos] != '"') {
        char c = text[pos++];
        if (c == '\\') {
          if (pos >= text.size()) break;
          const char e = text[pos++];
          switch (e) {
            case 't':
              c = '\t';
              break;
            case 'r':
              c = '\r';
              break;
            case 'n':
              c = '\n';
              break;
            case '\\':
              c = '\\';
              break;
            case '"':
              c = '"';
              break;
            case 'x': {
              if (pos + 2 > text.size()) {
                error = "short \\x escape";
                return false;
              }
              c = static_cast<char>(std::stoi(text.substr(pos, 2), nullptr, 16));
              pos += 2;
              break;
            }
            default:
              error = "unknown escape \\";
              error += e;
              return false;
          }
        }
        piece += c;
      }
      if (pos >= text.size()) {
        error = "unterminated quote";
        return false;
      }
      ++pos;
    } else {
      const std::size_t start = pos;
      while (pos < text.size() && text[pos] != ' ' && text[pos] != '*') ++pos;
      const std::string word = text.substr(start, pos - start);
      static const std::pair<std::string_view, std::string_view> kNames[] = {
          {"TAB", "\t"}, {"CR", "\r"},        {"LF", "\n"},       {"CRLF", "\r\n"},
          {"SP", " "},   {"WSP", "\x81\x40"}, {"LTR", "\x82\xA0"}};
      bool known = word == "=";
      if (known) piece.assign(input);
      for (const auto& [name, bytes] : kNames) {
        if (word == name) {
          piece.assign(bytes);
          known = true;
        }
      }
      if (!known) {
        error = "unknown piece '" + word + "'";
        return false;
      }
    }
    std::size_t repeat = 1;
    if (pos < text.size() && text[pos] == '*') {
      const std::size_t start = ++pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
      if (pos == start) {
        error = "a number must follow *";
        return false;
      }
      repeat = std::stoul(text.substr(start, pos - start));
    }
    for (std::size_t i = 0; i < repeat; ++i) out += piece;
  }
}

}  // namespace

bool ReadCaseFile(const std::string& path, CaseFile& file, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto fail = [&](const std::string& why) {
      error = path + ":" + std::to_string(number) + ": " +
              why;  // NOLINT(performance-inefficient-string-concatenation)
      return false;
    };
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::size_t rest = space == std::string::npos ? line.size() : space + 1;
    std::string text;
    if (key == "case") {
      file.cases.push_back(Case{line.substr(rest), {}, {}});
    } else if (key == "input") {
      if (file.cases.empty()) return fail("input before any case");
      if (!ParsePieces(line, rest, "", file.cases.back().input, error)) return fail(error);
    } else if (key == "caption") {
      const std::size_t next = line.find(' ', rest);
      if (next == std::string::npos) return fail("caption needs an index and a text");
      const auto index = std::stoul(line.substr(rest, next - rest));
      if (!ParsePieces(line, next + 1, "", text, error)) return fail(error);
      if (file.captions.size() <= index) file.captions.resize(index + 1);
      file.captions[index] = text;
    } else if (!key.empty() && key[0] >= '0' && key[0] <= '9') {
      if (file.cases.empty()) return fail("result before any case");
      Case& c = file.cases.back();
      Expectation e;
      e.command = key[0] - '0';
      e.line = number;
      if (key.size() > 1) {
        if (key.substr(1) != "@1252") return fail("unknown result key '" + key + "'");
        e.singleByteCodePage = true;
      }
      if (!ParsePieces(line, rest, c.input, e.expected, error)) return fail(error);
      c.expectations.push_back(e);
    } else {
      return fail("unknown key '" + key + "'");
    }
  }
  return true;
}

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
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

}  // namespace textplug::cases

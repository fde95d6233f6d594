// The scanner and the character classes, tested directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/char_class.h"
#include "text/scanner.h"

namespace textplug {
namespace {

// Checks how text is cut into lines and how bytes are classed, against results written out by hand
// or by range. The line tests go through this helper, which copies each line out until NextLine
// returns false. It then expects the cursor on the terminating NUL, so a scan that stops early
// fails even when its lines look right.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  ScanCursor cursor(text.c_str());
  std::string_view line;
  while (NextLine(cursor, line)) lines.emplace_back(line);
  EXPECT_EQ(cursor.next, text.c_str() + text.size()) << "scanner left the text's end";
  return lines;
}

using L = std::vector<std::string>;

// An empty text has no lines, while CR LF alone makes one empty line and none after it. In "a\r\r"
// the first CR stays and only the last is dropped.
TEST(NextLine, SplitsOnlyAtCrLfAndAFinalCr) {
  const struct {
    std::string text;
    L lines;
  } table[] = {
      {"", {}},
      {"abc", {"abc"}},
      {"abc\r\n", {"abc"}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\rb\r\n", {"a\rb"}},  // a lone CR keeps the byte after it
      {"a\nb", {"a\nb"}},
      {"abc\r", {"abc"}},
      {"\r", {""}},
      {"a\r\r\n", {"a\r"}},
      {"a\r\r", {"a\r"}},
      {"a\r\n\rb", {"a", "\rb"}},
      {"\x81\r\n@", {"\x81", "@"}},  // a lead byte never pairs across a line end
  };
  for (const auto& row : table) EXPECT_EQ(Lines(row.text), row.lines) << row.text;
}

TEST(NextLine, TakesALineOfAMillionBytesWhole) {
  const std::string text = std::string(1'000'000, 'x') + "\r\n" + "y";
  EXPECT_EQ(Lines(text), (L{std::string(1'000'000, 'x'), "y"}));
}

TEST(CharClass, BlankBytesAreThePosixWhiteSpaceAndNothingElse) {
  // An int counter, since an unsigned char would wrap at 255 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    const bool posix = b == ' ' || (b >= 0x09 && b <= 0x0D);
    EXPECT_EQ(IsBlankByte(static_cast<unsigned char>(b)), posix) << b;
  }
}

TEST(CharClass, LeadBytesAreThoseOfCodePage932) {
  for (int b = 0; b < 256; ++b) {
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(b)), lead) << b;
  }
}

TEST(CharClass, ALeadByteAtTheEndOfALineIsOneByte) {
  EXPECT_EQ(CharLength("\x81\x40", 0), 2u);
  EXPECT_EQ(CharLength("a\x81", 1), 1u);
  EXPECT_EQ(CharLength("\xA0\x40", 0), 1u);
  EXPECT_TRUE(IsWhiteChar("\x81\x40", 2));
  EXPECT_FALSE(IsWhiteChar("\x81", 1));
}

}  // namespace
}  // namespace textplug

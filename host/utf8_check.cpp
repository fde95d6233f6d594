#include "host/utf8_check.h"

#include <string>

#include "host/iconv_converter.h"
#include "host/utf8_blocks.h"
#include "host/words.h"

namespace textplug::host {
namespace {

using words::kHighBits;
using words::Load8;

// The length of the UTF-8 sequence that lead byte `b` starts, and the bounds of its second byte
// (no overlong forms, no surrogates, nothing past U+10FFFF); 0 for a byte that starts none.
struct SequenceRule {
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};

constexpr SequenceRule RuleFor(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b >= 0xE0 && b <= 0xEF) {
    return {3, static_cast<unsigned char>(b == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(b == 0xED ? 0x9F : 0xBF)};
  }
  if (b >= 0xF0 && b <= 0xF4) {
    return {4, static_cast<unsigned char>(b == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(b == 0xF4 ? 0x8F : 0xBF)};
  }
  return {};
}

// Whether a well-formed sequence starts at p[i], of the n bytes at p.
bool IsWellFormedAt(const unsigned char* p, std::size_t n, std::size_t i, std::size_t& length) {
  const SequenceRule rule = RuleFor(p[i]);
  length = rule.length;
  if (length == 0 || i + 1 >= n || p[i + 1] < rule.low || p[i + 1] > rule.high) return false;
  for (std::size_t k = 2; k < length; ++k) {
    if (i + k >= n || (p[i + k] & 0xC0) != 0x80) return false;
  }
  return true;
}

// The check a byte at a time, and eight bytes of ASCII at a time.
std::size_t WalkForInvalidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 8 && (Load8(text.data() + i) & kHighBits) == 0) {
      i += 8;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    if (!IsWellFormedAt(p, n, i, length)) return i;
    i += length;
  }
  return std::string_view::npos;
}

// Where the last character that starts before `end` starts, in a text whose bytes before `end`
// are valid UTF-8 but for the last character, which may be unfinished: the walk takes up from
// there, and so finds a fault in that character too.
std::size_t LastCharacterStart(std::string_view text, std::size_t end) {
  if (end == 0) return 0;
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

// How many bytes of whole blocks at the start of `text` `set`'s kernel finds good.
std::size_t GoodBlocks(Utf8CheckSet set, std::string_view text) {
  switch (set) {
#if defined(TEXTPLUG_UTF8_BLOCKS)
    case Utf8CheckSet::Sse4:
      return utf8_blocks::FirstBadBlockSse4(text.data(), text.size());
    case Utf8CheckSet::Avx2:
      return utf8_blocks::FirstBadBlockAvx2(text.data(), text.size());
    case Utf8CheckSet::Avx512:
      return utf8_blocks::FirstBadBlockAvx512(text.data(), text.size());
#endif
    default:
      return 0;
  }
}

Utf8CheckSet FastestUtf8CheckSet() {
  for (const Utf8CheckSet set : {Utf8CheckSet::Avx512, Utf8CheckSet::Avx2, Utf8CheckSet::Sse4}) {
    if (CanRun(set)) return set;
  }
  return Utf8CheckSet::Portable;
}

}  // namespace

bool CanRun(Utf8CheckSet set) {
#if defined(TEXTPLUG_UTF8_BLOCKS)
  __builtin_cpu_init();
  switch (set) {
    case Utf8CheckSet::Portable:
      return true;
    case Utf8CheckSet::Sse4:
      return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    case Utf8CheckSet::Avx2:
      return __builtin_cpu_supports("avx2");
    case Utf8CheckSet::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  }
  return false;
#else
  return set == Utf8CheckSet::Portable;
#endif
}

std::size_t FindInvalidUtf8With(Utf8CheckSet set, std::string_view text) {
  const std::size_t from = LastCharacterStart(text, GoodBlocks(set, text));
  const std::size_t at = WalkForInvalidUtf8(text.substr(from));
  return at == std::string_view::npos ? at : from + at;
}

std::size_t FindInvalidUtf8(std::string_view text) {
  static const Utf8CheckSet fastest = FastestUtf8CheckSet();
  return FindInvalidUtf8With(fastest, text);
}

namespace reference {

std::size_t FindInvalidUtf8(std::string_view text) {
  IconvConverter validator("UTF-32LE", "UTF-8");
  std::string decoded;
  return validator.ok() ? validator.Append(text, decoded) : 0;
}

}  // namespace reference

}  // namespace textplug::host

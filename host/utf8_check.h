// Whether a text is valid UTF-8, and if not, where it stops being so.
//
// The check runs at memory speed with the widest vectors the processor has: a kernel set looks at
// 64-byte blocks and only says whether a block is bad, and the plain walk then finds the exact
// offset from the start of the last character before that block. The plain walk also checks the
// text's last bytes, after its last whole block.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace textplug::host {

// The offset of the first byte where `text` stops being valid UTF-8, or npos when it is valid:
// the byte that starts an ill-formed sequence, or the lead byte of a character that the text
// ends in the middle of.
std::size_t FindInvalidUtf8(std::string_view text);

namespace reference {
// The same, by the C library's own UTF-8 decoder: slower, and the one the fast check must match.
std::size_t FindInvalidUtf8(std::string_view text);
}  // namespace reference

// The ways to run the check. FindInvalidUtf8 takes the fastest that the processor can run.
enum class Utf8CheckSet {
  Portable,  // a byte at a time, with eight bytes of ASCII at a time
  Sse4,      // SSSE3's byte shuffle and SSE4.1's vector test, 16 bytes at a time
  Avx2,      // 32 bytes at a time
  Avx512,    // AVX-512 F and BW, 64 bytes at a time
};

inline constexpr std::array<Utf8CheckSet, 4> kUtf8CheckSets = {
    Utf8CheckSet::Portable, Utf8CheckSet::Sse4, Utf8CheckSet::Avx2, Utf8CheckSet::Avx512};

constexpr std::string_view Utf8CheckSetName(Utf8CheckSet set) {
  switch (set) {
    case Utf8CheckSet::Portable:
      return "portable";
    case Utf8CheckSet::Sse4:
      return "sse4";
    case Utf8CheckSet::Avx2:
      return "avx2";
    case Utf8CheckSet::Avx512:
      return "avx512";
  }
  return "?";
}

// Whether this build has `set` and this processor can run it.
bool CanRun(Utf8CheckSet set);

// FindInvalidUtf8 with `set`, which must be one CanRun allows. For tests and fuzz targets.
std::size_t FindInvalidUtf8With(Utf8CheckSet set, std::string_view text);

}  // namespace textplug::host

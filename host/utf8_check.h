// Whether a text is valid UTF-8, and if not, where it stops being so.
#pragma once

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

}  // namespace textplug::host

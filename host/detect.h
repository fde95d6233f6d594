// Telling a text's encoding from its first bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/encoding_names.h"

namespace textplug::host {

// How much of a text detection looks at.
constexpr std::size_t kDetectionSize = std::size_t{64} << 10;

struct Detection {
  TextEncoding encoding;
  const char* reason = "";  // what gave it away, for --verbose
};

// The encoding of a text that starts with `head` (its first kDetectionSize bytes, or all of it
// when `whole`), in this order: a byte-order mark (UTF-8, UTF-16LE, UTF-16BE); ISO-2022-JP's
// escape sequences in 7-bit text; valid UTF-8, ASCII included; and else Shift_JIS or EUC-JP, as
// ICU's charset detection rates them (and UTF-8 again for a text valid in neither). A short
// Shift_JIS text whose bytes also happen to be valid UTF-8 is taken as UTF-8: the rules go in that
// order, and such texts are rare and short.
Detection DetectEncoding(std::string_view head, bool whole);

// Whether `sample` is valid in `encoding`; where `cut`, it may end inside a character.
bool IsValidIn(const TextEncoding& encoding, std::string_view sample, bool cut);

// A common encoding other than `besides` in which `sample` (a part of a text, which may end
// inside a character, and start inside one where `startsInside`) is valid text with some
// character beyond ASCII, if there is one.
std::optional<TextEncoding> LooksLike(std::string_view sample, bool startsInside, Scheme besides);

}  // namespace textplug::host

// What the host says about a text that its encoding does not fit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/encoding_names.h"

namespace textplug::host {

// "invalid UTF-8: byte 0x82 (the text looks like Shift_JIS: try -e sjis)": `what` names the
// bytes, and `sample`, the text around them, is valid in the encoding named, if any.
std::string InvalidTextMessage(const TextEncoding& encoding, const std::string& what,
                               std::string_view sample, bool sampleStartsInside);

// " (the text looks like Shift_JIS: try -e sjis)" for a `sample` of a text that is not valid in
// the encoding of `scheme`, when it is valid in another common encoding; else nothing.
std::string Advice(std::string_view sample, bool sampleStartsInside, Scheme besides);

// The same for a text that ends inside a character.
std::string UnfinishedTextMessage(const TextEncoding& encoding, const std::string& what);

// "character U+00E9 cannot be written in Shift_JIS (-E sjis//TRANSLIT writes a look-alike)".
std::string UnwritableMessage(char32_t c, const TextEncoding& output);

// "notes.txt:3:7: what".
std::string Located(const std::string& where, std::size_t line, std::size_t column,
                    const std::string& what);

}  // namespace textplug::host

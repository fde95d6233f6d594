/*
 * Composes the error texts for a text that its encoding does not fit, and returns them as strings
 * without printing anything. InvalidTextMessage names the bad bytes and lets Advice add the
 * encoding that detection finds in the sample, if it finds one. Located puts the file, line and
 * column in front of a finished message.
 */
#include "host/encoding_messages.h"

#include <cstdio>
#include <optional>

#include "host/detect.h"

namespace textplug::host {

std::string Advice(std::string_view sample, bool sampleStartsInside, Scheme besides) {
  const std::optional<TextEncoding> other = LooksLike(sample, sampleStartsInside, besides);
  if (!other) return "";
  return " (the text looks like " + other->label + ": try -e " + OptionName(*other) + ")";
}

std::string InvalidTextMessage(const TextEncoding& encoding, const std::string& what,
                               std::string_view sample, bool sampleStartsInside) {
  return "invalid " + encoding.label + ": " + what +
         Advice(sample, sampleStartsInside, encoding.scheme);
}

std::string UnfinishedTextMessage(const TextEncoding& encoding, const std::string& what) {
  return "invalid " + encoding.label + ": the text ends inside a character (" + what + ")";
}

std::string UnwritableMessage(char32_t c, const TextEncoding& output) {
  // Sixteen bytes hold the longest result: "U+", at most eight hex digits and the terminator make
  // eleven.
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  // ResolveEncoding takes OptionName's result with this suffix, so the advice can be typed as it
  // stands.
  return std::string("character ") + code + " cannot be written in " + output.label + " (-E " +
         OptionName(output) + "//TRANSLIT writes a look-alike)";
}

std::string Located(const std::string& where, std::size_t line, std::size_t column,
                    const std::string& what) {
  return where + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what;
}

}  // namespace textplug::host

// The names of text encodings a user may give, and what the host makes of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace textplug::host {

// How an encoding's bytes make characters, which decides how the host walks and restores them.
enum class Scheme {
  Utf8,
  Utf16,  // byte order by the byte-order mark, big-endian without one
  Utf16Le,
  Utf16Be,
  Cp932,  // Shift_JIS with the Windows vendor extensions
  EucJp,  // EUC-JP, the Windows extensions included
  Iso2022Jp,
  Other,  // any other encoding the C library knows, through iconv character by character
};

struct TextEncoding {
  Scheme scheme = Scheme::Utf8;
  std::string iconvName;       // the name iconv is given, without a //TRANSLIT suffix
  std::string label;           // the name shown in messages: "UTF-8", "Shift_JIS", ...
  bool transliterate = false;  // NAME//TRANSLIT: characters the encoding lacks get look-alikes
};

// The encoding a name stands for, in any case: the common names of the Japanese and Unicode
// encodings, then any name iconv knows. NAME//TRANSLIT asks for transliteration. Nothing for an
// unknown name, and for "auto", which is no encoding.
std::optional<TextEncoding> ResolveEncoding(std::string_view name);

// The encoding of a scheme by its usual name.
TextEncoding EncodingOf(Scheme scheme);

// The name of the option value that selects `encoding`, for advice: "sjis", "euc-jp", ...
std::string OptionName(const TextEncoding& encoding);

// Whether every Unicode character has a form in the encoding.
bool IsUnicode(Scheme scheme);

}  // namespace textplug::host

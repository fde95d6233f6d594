/*
 * Turns the name of an encoding into a TextEncoding and back into a name that an option takes.
 * ResolveEncoding lowers the name, cuts off a transliteration suffix and looks in the alias table;
 * a name that is not there is put to iconv itself and becomes Scheme::Other. EncodingOf supplies
 * the iconv name and label for the schemes in the table.
 */
#include "host/encoding_names.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "host/iconv_converter.h"

namespace textplug::host {
namespace {

struct Alias {
  // ResolveEncoding compares this with a lowered name, so an entry with a capital letter would
  // never match.
  std::string_view name;  // lower case
  Scheme scheme;
};

// The names people use for each encoding, with the C library's own spellings of the same.
constexpr std::array kAliases = {
    Alias{"utf-8", Scheme::Utf8},
    Alias{"utf8", Scheme::Utf8},
    Alias{"utf-16", Scheme::Utf16},
    Alias{"utf16", Scheme::Utf16},
    Alias{"utf-16le", Scheme::Utf16Le},
    Alias{"utf16le", Scheme::Utf16Le},
    Alias{"utf-16be", Scheme::Utf16Be},
    Alias{"utf16be", Scheme::Utf16Be},
    Alias{"sjis", Scheme::Cp932},
    Alias{"shift_jis", Scheme::Cp932},
    Alias{"shift-jis", Scheme::Cp932},
    Alias{"shiftjis", Scheme::Cp932},
    Alias{"cp932", Scheme::Cp932},
    Alias{"ms932", Scheme::Cp932},
    Alias{"windows-31j", Scheme::Cp932},
    Alias{"sjis-win", Scheme::Cp932},
    Alias{"csshiftjis", Scheme::Cp932},
    Alias{"cswindows31j", Scheme::Cp932},
    Alias{"euc-jp", Scheme::EucJp},
    Alias{"eucjp", Scheme::EucJp},
    Alias{"euc-jp-ms", Scheme::EucJp},
    Alias{"eucjp-ms", Scheme::EucJp},
    Alias{"eucjp-win", Scheme::EucJp},
    Alias{"ujis", Scheme::EucJp},
    Alias{"iso-2022-jp", Scheme::Iso2022Jp},
    Alias{"iso2022jp", Scheme::Iso2022Jp},
    Alias{"jis", Scheme::Iso2022Jp},
    Alias{"csiso2022jp", Scheme::Iso2022Jp},
};

std::string Lower(std::string_view name) {
  std::string lower(name);
  // The lambda takes unsigned char because tolower is undefined for the negative values a plain
  // char can have.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string Upper(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

}  // namespace

TextEncoding EncodingOf(Scheme scheme) {
  switch (scheme) {
    case Scheme::Utf8:
      return {scheme, "UTF-8", "UTF-8", false};
    case Scheme::Utf16:
      return {scheme, "UTF-16", "UTF-16", false};
    case Scheme::Utf16Le:
      return {scheme, "UTF-16LE", "UTF-16LE", false};
    case Scheme::Utf16Be:
      return {scheme, "UTF-16BE", "UTF-16BE", false};
    case Scheme::Cp932:
      // Shift_JIS as Windows writes it: the plain Shift_JIS tables lack the vendor extensions.
      return {scheme, "CP932", "Shift_JIS", false};
    case Scheme::EucJp:
      return {scheme, "EUC-JP-MS", "EUC-JP", false};
    case Scheme::Iso2022Jp:
      return {scheme, "ISO-2022-JP", "ISO-2022-JP", false};
    case Scheme::Other:
      break;
  }
  // Other stands for no single encoding, so its names stay empty here; ResolveEncoding builds that
  // kind itself from the name given.
  return {Scheme::Other, "", "", false};
}

std::optional<TextEncoding> ResolveEncoding(std::string_view name) {
  constexpr std::string_view kTranslit = "//translit";
  std::string lower = Lower(name);
  bool transliterate = false;
  // The size must be greater, not equal: a bare "//TRANSLIT" keeps its slashes and is refused
  // below.
  if (lower.size() > kTranslit.size() && lower.ends_with(kTranslit)) {
    transliterate = true;
    lower.resize(lower.size() - kTranslit.size());
    // Cut in step with `lower`, since the fallback below works from `name`: "EUC-JP//TRANSLIT" has
    // 16 characters, loses 10 and leaves "EUC-JP".
    name.remove_suffix(kTranslit.size());
  }
  // A slash still here belongs to some other suffix, which must not reach iconv as part of a name.
  if (lower.empty() || lower == "auto" || lower.find('/') != std::string::npos) return {};
  for (const Alias& alias : kAliases) {
    if (alias.name == lower) {
      TextEncoding encoding = EncodingOf(alias.scheme);
      encoding.transliterate = transliterate;
      // A listed name that iconv lacks ends here and does not go on to the fallback.
      if (!IconvKnows(encoding.iconvName)) return {};  // ISO-2022-JP on Windows
      return encoding;
    }
  }
  // The upper-case form serves as both iconv name and label, so "koi8-r" is shown as "KOI8-R".
  const std::string upper = Upper(name);
  if (!IconvKnows(upper)) return {};
  return TextEncoding{Scheme::Other, upper, upper, transliterate};
}

std::string OptionName(const TextEncoding& encoding) {
  // Whatever is returned for a scheme in the alias table has to be an alias there: the default
  // turns the label "UTF-16LE" into "utf-16le".
  switch (encoding.scheme) {
    case Scheme::Cp932:
      return "sjis";
    case Scheme::EucJp:
      return "euc-jp";
    case Scheme::Other:
      return Lower(encoding.iconvName);
    default:
      return Lower(encoding.label);
  }
}

bool IsUnicode(Scheme scheme) {
  return scheme == Scheme::Utf8 || scheme == Scheme::Utf16 || scheme == Scheme::Utf16Le ||
         scheme == Scheme::Utf16Be;
}

}  // namespace textplug::host

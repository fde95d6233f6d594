/*
 * Converts pieces of text to a target encoding, or copies them where source and target already
 * agree. The constructor settles the mark and the converter, Write then takes the pieces in order,
 * and Finish closes the output. Both go through Start, so the mark comes out once, ahead of any
 * text.
 */
#include "host/output_encoder.h"

#include <clocale>
#include <cstring>

namespace textplug::host {

OutputEncoder::OutputEncoder(Scheme from, const TextEncoding& to, bool utf8Mark) {
  const Scheme target = to.scheme == Scheme::Utf16 ? Scheme::Utf16Le : to.scheme;
  const std::string toName = target == to.scheme ? to.iconvName : EncodingOf(target).iconvName;
  if (target == Scheme::Utf16Le) mark_ = "\xFF\xFE";
  if (target == Scheme::Utf16Be) mark_ = "\xFE\xFF";
  if (target == Scheme::Utf8 && utf8Mark) mark_ = "\xEF\xBB\xBF";
  // Two encodings can both be Other and still differ, and ISO-2022-JP carries shift state, so
  // equal schemes are not enough for these.
  const bool inPlace =
      from == target && target != Scheme::Other && target != Scheme::Iso2022Jp && !to.transliterate;
  // The C library's look-alikes come with the locale's character type; the C locale has few.
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  // setlocale acts on the whole process, so a locale other than "C" is left alone.
  if (to.transliterate && locale != nullptr && std::strcmp(locale, "C") == 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  if (!inPlace) {
    converter_ = std::make_unique<IconvConverter>(toName + (to.transliterate ? "//TRANSLIT" : ""),
                                                  EncodingOf(from).iconvName);
  }
}

void OutputEncoder::Start(std::string& out) {
  if (started_) return;
  started_ = true;
  out += mark_;
}

bool OutputEncoder::Write(std::string_view text, std::string& out) {
  Start(out);
  if (converter_ == nullptr) {
    out += text;
    return true;
  }
  return converter_->Append(text, out) == std::string_view::npos;
}

void OutputEncoder::Finish(std::string& out) {
  Start(out);
  if (converter_ != nullptr) converter_->Finish(out);
}

}  // namespace textplug::host

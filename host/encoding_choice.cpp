/*
 * Turns option values into an encoding choice, then settles it against the start of a text. The
 * Choose functions return false for a value they do not take and leave the choice as it was.
 * Settle fills in what was left open; its result then decides whether the text can go without
 * conversion, and feeds the verbose report together with line ends counted part by part.
 */
#include "host/encoding_choice.h"

#include <algorithm>
#include <cctype>

#include "host/detect.h"
#include "host/line_ends.h"

namespace textplug::host {
namespace {

// Whether `value` is `lower` in any case.
bool SameLetters(std::string_view value, std::string_view lower) {
  // Only `value` is folded, so `lower` must be lower case already; the size test comes first
  // because std::equal reads as many characters of `lower` as `value` has.
  return value.size() == lower.size() &&
         std::equal(value.begin(), value.end(), lower.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

bool ChooseInput(std::string_view value, EncodingChoice& choice) {
  if (SameLetters(value, "auto")) {
    choice.input.reset();
    return true;
  }
  std::optional<TextEncoding> encoding = ResolveEncoding(value);
  if (!encoding || encoding->transliterate) return false;  // reading has nothing to stand in for
  choice.input = std::move(encoding);
  return true;
}

bool ChooseOutput(std::string_view value, EncodingChoice& choice) {
  std::optional<TextEncoding> encoding = ResolveEncoding(value);
  if (!encoding) return false;
  choice.output = std::move(encoding);
  return true;
}

bool ChooseOutputNewline(std::string_view value, EncodingChoice& choice) {
  if (value == "keep") {
    choice.newline = OutputNewline::Keep;
  } else if (value == "lf") {
    choice.newline = OutputNewline::Lf;
  } else if (value == "crlf") {
    choice.newline = OutputNewline::CrLf;
  } else {
    return false;
  }
  return true;
}

SettledEncodings Settle(const EncodingChoice& choice, std::string_view head, bool whole) {
  SettledEncodings settled;
  if (choice.input) {
    settled.input = *choice.input;
    settled.reason = "as given";
  } else {
    const Detection detection = DetectEncoding(head, whole);
    settled.input = detection.encoding;
    settled.reason = detection.reason;
  }
  settled.outputGiven = choice.output.has_value();
  // With no output given, the text is written back in the input's encoding, given or detected.
  settled.output = choice.output ? *choice.output : settled.input;
  return settled;
}

bool TakenAsItIs(const SettledEncodings& settled, OutputNewline newline, Scheme& scheme) {
  const Scheme in = settled.input.scheme;
  // Set even when the answer is false.
  scheme = in;
#if defined(_WIN32)
  const bool ownPath = in == Scheme::Cp932;  // the Windows host's own path is code page 932's
#else
  const bool ownPath = in == Scheme::Utf8 || in == Scheme::Cp932;
#endif
  return ownPath && settled.output.scheme == in && !settled.output.transliterate &&
         newline == OutputNewline::Keep;
}

void LineEndCount::Count(std::string_view bytes) {
  const LineEndTally tally = CountLineEnds(bytes, afterCr_);
  crLf_ += tally.crLfs;
  // `lfs` includes those of CR LF, so they are taken off: after a part ending in CR, "\nb\n" has 2
  // LFs, 1 of them in a CR LF, and adds one to each count.
  lf_ += tally.lfs - tally.crLfs;
  // An empty part must not forget a CR that ended the one before.
  if (!bytes.empty()) afterCr_ = bytes.back() == '\r';
}

std::string LineEndCount::Name() const {
  if (crLf_ > 0 && lf_ > 0) return "CR LF and LF (mixed)";
  if (crLf_ > 0) return "CR LF";
  return lf_ > 0 ? "LF" : "none";
}

std::string VerboseReport(const std::string& where, const SettledEncodings& settled,
                          const LineEndCount& lineEnds) {
  std::string report = where + ": " + settled.input.label + " (" + settled.reason +
                       "), line ends " + lineEnds.Name();
  if (settled.outputGiven) report += "; written as " + settled.output.label;
  return report;
}

}  // namespace textplug::host

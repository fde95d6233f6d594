#include "host/encoding_choice.h"

#include <strings.h>

#include "host/detect.h"

namespace textplug::host {

bool ChooseInput(std::string_view value, EncodingChoice& choice) {
  if (strcasecmp(std::string(value).c_str(), "auto") == 0) {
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
  settled.output = choice.output ? *choice.output : settled.input;
  return settled;
}

bool TakenAsItIs(const SettledEncodings& settled, OutputNewline newline, Scheme& scheme) {
  const Scheme in = settled.input.scheme;
  scheme = in;
  return (in == Scheme::Utf8 || in == Scheme::Cp932) && settled.output.scheme == in &&
         !settled.output.transliterate && newline == OutputNewline::Keep;
}

void LineEndCount::Count(std::string_view bytes) {
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
       at = bytes.find('\n', at + 1)) {
    const bool afterCr = at > 0 ? bytes[at - 1] == '\r' : afterCr_;
    ++(afterCr ? crLf_ : lf_);
  }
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

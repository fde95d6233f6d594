// What the options ask of a text's encodings, and what that comes to once its first bytes are in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/encoding_names.h"
#include "host/output_newline.h"

namespace textplug::host {

struct EncodingChoice {
  std::optional<TextEncoding> input;   // none: detected from the text
  std::optional<TextEncoding> output;  // none: the input's own
  OutputNewline newline = OutputNewline::Keep;
  bool verbose = false;
};

// The values of -e (auto or a name), -E (a name, NAME//TRANSLIT too) and --output-newline
// (keep, lf or crlf); false for a value that means nothing.
bool ChooseInput(std::string_view value, EncodingChoice& choice);
bool ChooseOutput(std::string_view value, EncodingChoice& choice);
bool ChooseOutputNewline(std::string_view value, EncodingChoice& choice);

// A text's encodings, settled.
struct SettledEncodings {
  TextEncoding input;
  TextEncoding output;  // for UTF-16 in, the byte order the decoder settles on its mark
  bool outputGiven = false;
  std::string reason;  // how the input's was found, for --verbose
};

// Settles the input's encoding by the options, or from `head` (the text's first bytes, or all of
// it when `whole`) by detection, and the output's.
SettledEncodings Settle(const EncodingChoice& choice, std::string_view head, bool whole);

// Whether a text goes through the host's own paths for UTF-8 and code page 932, as it is: the
// same one of the two in and out, no transliteration, its line ends kept. Then `scheme` says
// which.
bool TakenAsItIs(const SettledEncodings& settled, OutputNewline newline, Scheme& scheme);

// The kinds of line end in the module's bytes of a text, counted as they pass.
class LineEndCount {
 public:
  void Count(std::string_view bytes);
  // "CR LF", "LF", "CR LF and LF (mixed)", "none".
  std::string Name() const;

 private:
  std::uint64_t crLf_ = 0;
  std::uint64_t lf_ = 0;
  bool afterCr_ = false;
};

// What --verbose says of a text: "notes.txt: EUC-JP (valid EUC-JP, not Shift_JIS), line ends
// CR LF; written as UTF-8".
std::string VerboseReport(const std::string& where, const SettledEncodings& settled,
                          const LineEndCount& lineEnds);

}  // namespace textplug::host

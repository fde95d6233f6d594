// The far end of the encoding layer: the module's result, piece by piece, with its line ends
// rewritten as asked, its characters restored from the originals, in the output encoding.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/decoder.h"
#include "host/output_encoder.h"
#include "host/output_newline.h"
#include "host/restorer.h"

namespace textplug::host {

// Takes the output in order; false, with the reason in `error`, stops the run.
using OutputSink = std::function<bool(std::string_view piece, std::string& error)>;

class EncodedOutput {
 public:
  // For the result of a text that `decoder` read into `originals`, written as `output`.
  EncodedOutput(const Decoder& decoder, const TextEncoding& output, OutputNewline newline,
                Originals& originals, OutputSink sink);

  // Whether the C library converts between the two encodings.
  bool ok() const { return encoder_.ok(); }

  // The next piece of the module's result, whole characters.
  bool Write(std::string_view result, std::string& error);
  // The end of the text.
  bool Finish(std::string& error);

 private:
  bool Pass(std::string_view lined, bool last, std::string& error);

  NewlineWriter lines_;
  Restorer restorer_;
  OutputEncoder encoder_;
  Originals& originals_;
  OutputSink sink_;
  std::string lined_;
  std::string restored_;
  std::string encoded_;
};

}  // namespace textplug::host

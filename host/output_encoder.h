// The restored text into the encoding asked for, with the byte-order mark that goes with it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/encoding_names.h"
#include "host/iconv_converter.h"

namespace textplug::host {

class OutputEncoder {
 public:
  // From text written as `from` (the originals' scheme) into `to`. A UTF-16 output starts with
  // its byte-order mark (UTF-16 without a byte order is little-endian, as Windows writes it), a
  // UTF-8 output with one when `utf8Mark`: when the input had one.
  OutputEncoder(Scheme from, const TextEncoding& to, bool utf8Mark);

  // Whether the C library can convert between the two.
  bool ok() const { return converter_ == nullptr || converter_->ok(); }
  // Whether the text is in the output encoding already, so that Write only copies it.
  bool inPlace() const { return converter_ == nullptr; }

  // Appends `text`, whole characters, to `out` in the output encoding; false for a character
  // that the output lacks, which a decoder that checked them never lets through.
  bool Write(std::string_view text, std::string& out);
  // Appends what the output needs at its end: a stateful encoding's return to its initial state,
  // and the byte-order mark of an empty text.
  void Finish(std::string& out);

 private:
  void Start(std::string& out);

  std::unique_ptr<IconvConverter> converter_;  // none where the text is already in place
  std::string mark_;
  bool started_ = false;
};

}  // namespace textplug::host

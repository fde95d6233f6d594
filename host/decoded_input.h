// A text's source read as the module's bytes: the parts of an Input through a Decoder, with the
// first bytes held back to detect the encoding from, where the options leave it open.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "host/decoder.h"
#include "host/encoding_choice.h"
#include "host/files.h"

namespace textplug::host {

class DecodedInput {
 public:
  // With `countLineEnds`, the kinds of line end are counted as they pass, for lineEnds().
  explicit DecodedInput(Originals& originals, bool countLineEnds = false)
      : originals_(originals), countLineEnds_(countLineEnds) {}

  // Opens `path` (see Input::Open) and settles its encodings: by `choice`, or from its first
  // bytes.
  bool Open(const std::string& path, bool regularOnly, const EncodingChoice& choice,
            std::string& error);
  // Opens `path` to read in encodings settled before, as a FILE after the first of a text.
  bool Open(const std::string& path, bool regularOnly, const SettledEncodings& settled,
            OutputNewline newline, std::string& error);

  // Reads up to `size` of the module's bytes; returns how many, 0 at the end, and -1 with the
  // reason in `error` (for a text that does not fit its encodings, fault() says where).
  long Read(char* to, std::size_t size, std::string& error);
  bool Ready() const {
    return decodedAt_ < decoded_.size() || headAt_ < head_.size() || input_.Ready();
  }
  // Goes back to the start of a regular file, for a second reading.
  bool Rewind(std::string& error);

  bool regular() const { return input_.regular(); }
  const Input& source() const { return input_; }
  const SettledEncodings& settled() const { return settled_; }
  // Whether the bytes come as they are, for the host's own UTF-8 or code page 932 path.
  bool asItIs() const { return decoder_ == nullptr; }
  Scheme scheme() const { return scheme_; }
  const Decoder* decoder() const { return decoder_.get(); }
  const EncodingFault* fault() const { return faulted_ ? &fault_ : nullptr; }
  const LineEndCount& lineEnds() const { return lineEnds_; }

 private:
  bool ReadHead(std::string& error);
  void Start(OutputNewline newline);
  long Decode(std::string_view part, bool last, std::string& error);
  void NoteLineEnds(std::string_view part) {
    if (countLineEnds_) lineEnds_.Count(part);
  }

  Input input_;
  Originals& originals_;
  bool countLineEnds_;
  SettledEncodings settled_;
  Scheme scheme_ = Scheme::Utf8;
  std::unique_ptr<Decoder> decoder_;
  std::string head_;  // the first bytes, read for detection and not yet given out
  std::size_t headAt_ = 0;
  bool headWhole_ = false;  // the head is the whole text
  std::string raw_;
  std::string decoded_;
  std::size_t decodedAt_ = 0;
  bool ended_ = false;
  bool faulted_ = false;
  EncodingFault fault_;
  LineEndCount lineEnds_;
};

}  // namespace textplug::host

// Text in any encoding, as it arrives part after part, into bytes the code page 932 module
// reads: each character as itself where the module knows it, or as a stand-in of its width, and
// the characters themselves set aside so that they can be put back into the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/encoding_names.h"

namespace textplug::host {

// The characters of a text as they were written, in the order the decoder met them, for the
// restorer to take back; the part before `next` has been taken.
struct Originals {
  std::string bytes;
  std::size_t next = 0;
};

struct EncodingFault {
  std::uint64_t offset = 0;  // of the first byte at fault, from the text's start
  std::size_t line = 0;      // by LF, from 1
  std::size_t column = 0;    // in characters, from 1
  std::string what;
};

class Decoder {
 public:
  // Reads text in `input`. Unless `output` has every character or transliterates, a character it
  // lacks is a fault too, found before anything is written.
  Decoder(const TextEncoding& input, const TextEncoding& output);
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder();

  // Appends to `module` the module's bytes for the characters that `part` completes, and to
  // `originals` the same characters as OriginalsScheme() writes them; the bytes of a character
  // that goes on in the next part wait for it. `last`: nothing follows. False at the first fault,
  // which is described in `fault`.
  bool Feed(std::string_view part, bool last, std::string& module, Originals& originals,
            EncodingFault& fault);

  // The input's encoding, its byte order settled once the first part has shown its mark.
  const TextEncoding& Input() const;
  // Whether the text started with a byte-order mark, which Feed leaves out.
  bool HadByteOrderMark() const;
  // How `originals` are written: the input's own bytes, or UTF-8 for encodings whose characters
  // are no bytes of their own (ISO-2022-JP's depend on the escapes before them). Code page 932
  // keeps no originals: the module gets its bytes as they are, and they come back as they are.
  Scheme OriginalsScheme() const;

  class Walker;

 private:
  bool TakeByteOrderMark(std::string_view& part, bool last);
  bool FeedCarried(std::string_view& part, bool last, std::string& module, Originals& originals,
                   EncodingFault& fault);

  TextEncoding input_;
  bool byteOrderMark_ = false;
  bool markChecked_ = false;
  std::string carried_;  // the first bytes of a character that the next part finishes
  std::unique_ptr<Walker> walker_;
  TextEncoding output_;
};

}  // namespace textplug::host

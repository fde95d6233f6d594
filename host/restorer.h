// The module's result back into the text's own encoding: white space as the module wrote it,
// every other character as the original text had it.
#pragma once

#include <string>
#include <string_view>

#include "host/decoder.h"
#include "host/encoding_names.h"

namespace textplug::host {

class Restorer {
 public:
  // For originals written as `scheme` (Decoder::OriginalsScheme); code page 932 comes back as
  // the module wrote it.
  explicit Restorer(Scheme scheme) : scheme_(scheme) {}

  // Appends the text of `result`, a run of whole characters of the module's output, to `out`:
  // its white space in the originals' encoding, and in place of each other character the next
  // one of `originals` that is not white space, which is then taken. False when the originals
  // run out, which a well-behaved module never causes.
  bool Restore(std::string_view result, Originals& originals, std::string& out) const;

  // Whether nothing but white space is left in `originals`, as at the end of a text.
  bool AllTaken(Originals& originals) const;

 private:
  Scheme scheme_;
};

}  // namespace textplug::host

/*
 * Turns the module's result, piece by piece, into output bytes for the sink. Each piece has its
 * line ends rewritten, then its characters restored from the shared originals, and is then encoded
 * unless the restored bytes can go out as they are. Finish must come after the last Write, since
 * only its pass checks that no originals are left over.
 */
#include "host/encoded_output.h"

#include <utility>

namespace textplug::host {

EncodedOutput::EncodedOutput(const Decoder& decoder, const TextEncoding& output,
                             OutputNewline newline, Originals& originals, OutputSink sink)
    : lines_(newline),
      restorer_(decoder.OriginalsScheme()),
      encoder_(decoder.OriginalsScheme(), output,
               decoder.HadByteOrderMark() && decoder.Input().scheme == Scheme::Utf8),
      originals_(originals),
      sink_(std::move(sink)) {}

bool EncodedOutput::Pass(std::string_view lined, bool last, std::string& error) {
  // `lined` may be a view of lined_, so only the other two buffers are emptied here.
  restored_.clear();
  encoded_.clear();
  if (!restorer_.Restore(lined, originals_, restored_) ||
      (last && !restorer_.AllTaken(originals_))) {
    error = "the module's result does not match the text";
    return false;
  }
  if (encoder_.inPlace()) {
    encoder_.Finish(encoded_);  // in place, only a byte-order mark, before the first piece
    if (!encoded_.empty() && !sink_(encoded_, error)) return false;
    return restored_.empty() || sink_(restored_, error);
  }
  if (!encoder_.Write(restored_, encoded_)) {
    error = "the result has a character the output encoding lacks";
    return false;
  }
  if (last) encoder_.Finish(encoded_);
  return encoded_.empty() || sink_(encoded_, error);
}

bool EncodedOutput::Write(std::string_view result, std::string& error) {
  if (lines_.keeps()) return Pass(result, false, error);
  lined_.clear();
  lines_.Write(result, false, lined_);
  return Pass(lined_, false, error);
}

bool EncodedOutput::Finish(std::string& error) {
  lined_.clear();
  lines_.Write({}, true, lined_);
  return Pass(lined_, true, error);
}

}  // namespace textplug::host

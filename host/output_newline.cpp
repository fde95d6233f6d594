#include "host/output_newline.h"

namespace textplug::host {

void NewlineWriter::Write(std::string_view piece, bool last, std::string& out) {
  if (mode_ == OutputNewline::Keep) {
    out += piece;
    return;
  }
  // A CR LF and a bare LF are line ends; a CR on its own is kept as it is.
  bool cr = heldCr_;
  for (const char c : piece) {
    if (c == '\n') {
      out += mode_ == OutputNewline::CrLf ? "\r\n" : "\n";
      cr = false;
      continue;
    }
    if (cr) out += '\r';
    cr = c == '\r';
    if (!cr) out += c;
  }
  heldCr_ = cr && !last;
  if (cr && last) out += '\r';
}

}  // namespace textplug::host

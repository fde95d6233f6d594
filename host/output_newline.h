// The line ends a result is written with: as the text had them, or all LF, or all CR LF.
#pragma once

#include <string>
#include <string_view>

namespace textplug::host {

enum class OutputNewline { Keep, Lf, CrLf };

// Rewrites the line ends of the module's result, code page 932 bytes in which CR and LF are
// never part of another character, piece by piece: a CR that ends a piece waits for the next.
class NewlineWriter {
 public:
  explicit NewlineWriter(OutputNewline mode) : mode_(mode) {}

  // Whether every line end stays as it is, so that a piece need not go through Write.
  bool keeps() const { return mode_ == OutputNewline::Keep; }

  // Appends `piece` to `out` with its line ends rewritten; `last` ends the text.
  void Write(std::string_view piece, bool last, std::string& out);

 private:
  OutputNewline mode_;
  bool heldCr_ = false;  // the last piece ended with a CR
};

}  // namespace textplug::host

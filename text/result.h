// Building a command's result in the host's buffer.
#pragma once

#include <cstring>
#include <string_view>

namespace textplug {

// The line end of the host's text: CR LF.
inline constexpr std::string_view LineEnd = "\r\n";

// Writes a result from the start of the host's buffer. It keeps the position of the result's end,
// so appending costs time in proportion to what is appended, never to what is already there.
struct ResultWriter {
  char* end;

  // The result is an empty string before anything else happens.
  explicit ResultWriter(char* result) : end(result) { *end = '\0'; }

  // Ends the result with its NUL.
  void Terminate() const { *end = '\0'; }
};

inline void AppendText(ResultWriter& out, std::string_view s) {
  if (s.empty()) return;
  std::memcpy(out.end, s.data(), s.size());
  out.end += s.size();
}

inline void AppendByte(ResultWriter& out, char b) { *out.end++ = b; }

// Ends a result the way every line-wise command does, for the text that ended at `end`: a last
// line without a line end gains CR LF, and a final CR its LF. `keptFinalCr` says whether the
// command kept that final CR.
inline void EndLastLine(ResultWriter& out, const char* input, const char* end, bool keptFinalCr) {
  if (end == input || (end[-1] == '\n' && end - 1 > input && end[-2] == '\r')) return;
  if (end[-1] == '\r') {
    if (keptFinalCr) AppendByte(out, '\n');
    return;
  }
  out.end[0] = '\r';
  out.end[1] = '\n';
  out.end += 2;
}

inline void AppendLineEnd(ResultWriter& out) {
  out.end[0] = '\r';
  out.end[1] = '\n';
  out.end += 2;
}

}  // namespace textplug

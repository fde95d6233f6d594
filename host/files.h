// Reading texts and writing results whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "host/bytes.h"

namespace textplug::host {

// Appends the file at `path` (standard input for "-") to `text`; on failure says why in `error`.
// A large file read into an empty `text` may be mapped instead of copied; such a text cannot grow.
bool ReadText(const std::string& path, Bytes& text, std::string& error);

// Where a result goes, written in pieces: standard output, or a file that the result replaces
// atomically, a temporary file in the same folder renamed over it by Commit. The file keeps its
// permissions when it exists; until Commit succeeds it is as it was, and the temporary file goes
// when the Output does. A path that is no regular file (a device such as /dev/null, a pipe) is
// written directly.
class Output {
 public:
  Output() = default;  // standard output
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  bool Open(const std::string& path, std::string& error);
  bool Write(std::string_view bytes, std::string& error);
  bool Commit(std::string& error);

 private:
  int fd_ = 1;
  std::string path_;       // empty for standard output
  std::string temporary_;  // empty when the bytes go straight to their destination
  unsigned mode_ = 0;
  bool exists_ = false;
};

}  // namespace textplug::host

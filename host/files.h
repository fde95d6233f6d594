// Reading texts and writing results whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "host/bytes.h"

namespace textplug::host {

// Appends the file at `path` (standard input for "-") to `text`; on failure says why in `error`.
// A large file read into an empty `text` may be mapped instead of copied; such a text cannot grow.
bool ReadText(const std::string& path, Bytes& text, std::string& error);

// Replaces the file at `path` with `bytes` atomically: a temporary file in the same folder, then
// a rename. The file keeps its permissions when it exists. On failure nothing has changed. A path
// that is no regular file (a device such as /dev/null, a pipe) is written directly.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

// Writes `bytes` to standard output.
bool WriteStandardOutput(std::string_view bytes, std::string& error);

}  // namespace textplug::host

// Trimming straight on UTF-8, without the module.
//
// Trimming deletes the white space at the start or at the end of each line, and touches nothing
// else: so a run of whole lines is trimmed where it stands, the lines that keep all they hold
// copied a run of them at a time. White space is the ASCII blanks and the ideographic space, each
// a character of its own: a space that a mark joins (a combining mark after it, a prepended mark
// before it) is part of a larger character, which is no white space, as the module's way through
// stand-ins has it (host/utf8.h).
#pragma once

#include <string_view>

#include "host/bytes.h"

namespace textplug::host {

// Which end of each line trimming deletes the white space of.
enum class TrimEnd { Leading, Trailing };

// Appends valid UTF-8 `utf8`, which starts at the start of a line and whose lines end with LF, to
// `out` with the white space at `end` of every line deleted. With `crLfEnds`, a CR before an LF
// belongs to the line end and stays; without it, it is a byte of its line, and white space. False
// when memory is short.
bool TrimInUtf8(std::string_view utf8, TrimEnd end, bool crLfEnds, Bytes& out);

}  // namespace textplug::host

// One text through the module: line ends and encoding in, the commands, and back again.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/bytes.h"
#include "host/module.h"

namespace textplug::host {

enum class Encoding { Utf8, Cp932 };
enum class Newline { Auto, CrLf, Lf };

struct TextOptions {
  Encoding encoding = Encoding::Utf8;
  Newline newline = Newline::Auto;
  // About how many bytes of a text go to the module at a time, where the commands allow a text
  // to be cut; the result then needs buffers of a piece's size, not the text's.
  std::size_t pieceSize = std::size_t{1} << 20;
};

// Takes the result in order, piece by piece; false, with the reason in `error`, stops the run.
using ResultSink = std::function<bool(std::string_view piece, std::string& error)>;

// What is wrong with a text, and where.
struct TextFault {
  std::size_t line = 0;
  std::size_t column = 0;
  std::string what;
};

// Whether `text` can go to the module: no NUL byte, and valid UTF-8 in UTF-8 mode.
bool CheckText(std::string_view text, Encoding encoding, TextFault& fault);

// Runs `commands` in order on `text`, which CheckText has accepted, and gives the result to
// `sink`; false, with the reason in `error`, when memory is short or the sink fails.
//
// In Auto mode a text whose first line end is a bare LF is given to the module with CR LF and
// comes back with LF. A text that did not end with a line end comes back without one, and a
// UTF-8 byte-order mark is set aside and put back.
bool ProcessText(const Module& module, const std::vector<int>& commands, const TextOptions& options,
                 Bytes text, const ResultSink& sink, std::string& error);

}  // namespace textplug::host

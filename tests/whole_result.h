// The host's pipeline run on a text held in memory, its result's pieces joined into one string.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/pipeline.h"

namespace textplug::testing {

inline bool WholeResult(const host::Module& module, const std::vector<int>& commands,
                        const host::TextOptions& options, std::string_view text, std::string& out,
                        std::string& error) {
  host::Bytes input;
  if (!input.Append(text)) return false;
  out.clear();
  const auto collect = [&out](std::string_view piece, std::string&) {
    out += piece;
    return true;
  };
  return host::ProcessText(module, commands, options, std::move(input), collect, error);
}

}  // namespace textplug::testing

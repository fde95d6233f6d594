// A command's result on UTF-8 through the module's stand-ins, as the host's way through the
// module gives it: what the tests hold the ways straight on the text to.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "host/module.h"
#include "host/utf8.h"
#include "plugin/textplug.h"

namespace textplug::testing {

// The module's result on `given`, with its CR LFs back to LFs when the text's lines end in LF.
inline std::string RunOnModule(const host::Module& module, int command, const host::Bytes& given,
                               bool lf) {
  host::Bytes result;
  EXPECT_TRUE(result.Reserve(MaxResultSize(command, given.size())));
  module.getClipData(command, result.data(), given.c_str());
  result.AdoptWrittenText();
  std::string out(result.view());
  if (lf) {
    std::string lines;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) lines += out[i];
    }
    out = lines;
  }
  return out;
}

inline std::string ThroughStandIns(const host::Module& module, int command, std::string_view text,
                                   bool lf) {
  host::Bytes given;
  EXPECT_TRUE(host::EncodeForModule(text, lf, given));
  host::Bytes out;
  EXPECT_TRUE(host::DecodeFromModule(RunOnModule(module, command, given, lf), text, out));
  return std::string(out.view());
}

}  // namespace textplug::testing

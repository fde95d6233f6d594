// The host's pipeline: a code page 932 text given to the module piece by piece comes back exactly
// as the whole text would.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/module.h"
#include "host/pipeline.h"
#include "tests/text_generator.h"
#include "tests/whole_result.h"

namespace {

using textplug::host::Encoding;
using textplug::host::Module;
using textplug::host::Newline;
using textplug::host::TextOptions;

std::string Process(const Module& module, const std::vector<int>& commands, const std::string& text,
                    Newline newline, std::size_t pieceSize) {
  TextOptions options;
  options.encoding = Encoding::Cp932;
  options.newline = newline;
  options.pieceSize = pieceSize;
  std::string out;
  std::string error;
  EXPECT_TRUE(textplug::testing::WholeResult(module, commands, options, text, out, error)) << error;
  return out;
}

std::string Named(const std::vector<int>& commands) {
  std::string name;
  for (const int index : commands) name += std::to_string(index) + ",";
  return name;
}

TEST(Pieces, GiveTheResultOfTheWholeText) {
  Module module;
  std::string error;
  ASSERT_TRUE(module.Load(TEXTPLUG_MODULE, error)) << error;
  // Every command alone, and chains where squeezing meets lines that others have emptied or
  // filled: those must not be cut where a run of empty lines could be split.
  const std::vector<std::vector<int>> chains = {
      {0}, {1}, {2}, {3}, {4}, {5}, {6}, {6, 1}, {0, 6}, {1, 6}, {5, 6}, {2, 3, 6}, {6, 2, 4}};
  textplug::testing::TextGenerator generator(2026);
  for (int round = 0; round < 400; ++round) {
    const std::string text = generator.Text({});
    const Newline newline = round % 3 == 0 ? Newline::Auto : Newline::CrLf;
    for (const std::vector<int>& commands : chains) {
      const std::string whole = Process(module, commands, text, newline, SIZE_MAX);
      for (const std::size_t pieceSize : {1U, 2U, 3U, 5U, 17U, 100U}) {
        ASSERT_EQ(Process(module, commands, text, newline, pieceSize), whole)
            << "commands " << Named(commands) << " pieces of " << pieceSize << ", round " << round;
      }
    }
  }
}

}  // namespace

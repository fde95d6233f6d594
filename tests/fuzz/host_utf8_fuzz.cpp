// Fuzzes the host's UTF-8 path with any bytes: never a crash, the check and the conversions give
// what their plain walks give, and valid UTF-8 comes back with every character other than white
// space whole, unchanged and in order. The first byte picks the commands to run; the rest is the
// text, or when it is not valid UTF-8, a character of every kind for each of its bytes
// (combining marks, ZWJ, emoji and their skin tones, regional indicators, jamo, Prepend and
// SpacingMark, white space and line ends), as it is checked first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/pipeline.h"
#include "host/utf8.h"
#include "host/utf8_check.h"
#include "plugin/textplug.h"
#include "tests/text_walk.h"
#include "tests/utf8_characters.h"
#include "tests/whole_result.h"

namespace {

// Each of `sets` with and without the count of the original's bytes used.
std::vector<std::pair<bool, textplug::host::ConversionSet>> UsesAndSets(
    const std::vector<textplug::host::ConversionSet>& sets) {
  std::vector<std::pair<bool, textplug::host::ConversionSet>> pairs;
  for (const bool used : {false, true}) {
    for (const auto set : sets) pairs.emplace_back(used, set);
  }
  return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static textplug::host::Module module;
  module.getMenuData = &_GetMenuData;
  module.getClipData = &_GetClipData;
  const std::vector<int> commands = {data[0] % 7, (data[0] / 7) % 8 == 7 ? 4 : (data[0] / 7) % 7};
  const std::string_view given(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (textplug::host::FindInvalidUtf8(given) != textplug::host::reference::FindInvalidUtf8(given)) {
    std::fprintf(stderr, "the UTF-8 check differs from the C library's\n");
    std::abort();
  }
  const std::string made = textplug::testing::Utf8TextOf(given);
  const std::string_view text = made;
  textplug::host::TextFault fault;
  if (!textplug::host::CheckText(text, textplug::host::Encoding::Utf8, fault)) return 0;
  // The conversions against their plain character walks, the way back on the first command's
  // result, and on a result that belongs to another text (the text from a character halfway).
  textplug::host::Bytes fast;
  textplug::host::Bytes plain;
  const bool lf = (data[0] & 1) != 0;
  bool joins = true;
  if (!textplug::host::EncodeForModule(text, lf, fast, &joins) ||
      !textplug::host::reference::EncodeForModule(text, lf, plain) || fast.view() != plain.view()) {
    std::fprintf(stderr, "the conversion to the module's bytes differs from its walk\n");
    std::abort();
  }
  // Every way of running the conversions that this processor has.
  std::vector<textplug::host::ConversionSet> sets;
  for (const auto set : textplug::host::kConversionSets) {
    if (!textplug::host::CanRun(set)) continue;
    sets.push_back(set);
    textplug::host::Bytes withSet;
    bool setJoins = true;
    if (!textplug::host::EncodeForModuleWith(set, text, lf, withSet, &setJoins) ||
        withSet.view() != plain.view() || setJoins != joins) {
      std::fprintf(stderr, "set %d's conversion to the module's bytes differs from its walk\n",
                   static_cast<int>(set));
      std::abort();
    }
  }
  textplug::host::Bytes result;
  if (!result.Reserve(MaxResultSize(commands[0], fast.size()))) return 0;
  _GetClipData(commands[0], result.data(), fast.c_str());
  result.AdoptWrittenText();
  std::size_t half = text.size() / 2;
  while (half < text.size() && (static_cast<unsigned char>(text[half]) & 0xC0) == 0x80) ++half;
  // The way back also as the host takes it for the text itself, told whether a code point joins.
  const std::pair<std::string_view, bool> originals[] = {
      {text, true}, {text.substr(half), true}, {text, joins}};
  // And told the bytes the module was given, as the host decodes its pieces.
  const textplug::host::GivenText moduleBytes{fast.view(), 0, lf};
  for (const auto& [one, mayJoin] : originals) {
    const std::string_view original = one;
    const textplug::host::GivenText* const told =
        original == text && !mayJoin ? &moduleBytes : nullptr;
    for (const auto& [used, set] : UsesAndSets(sets)) {
      textplug::host::Bytes fastBack;
      textplug::host::Bytes plainBack;
      std::size_t fastUsed = 0;
      std::size_t plainUsed = 0;
      const bool fastOk = textplug::host::DecodeFromModuleWith(
          set, result.view(), original, fastBack, used ? &fastUsed : nullptr, mayJoin, told);
      const bool plainOk = textplug::host::reference::DecodeFromModule(
          result.view(), original, plainBack, used ? &plainUsed : nullptr);
      // Where the two stop may differ by white space, which pairs as it stands.
      const auto rest = [&original](std::size_t from) {
        return textplug::testing::NonWhiteClusters(original.substr(from));
      };
      if (fastOk != plainOk ||
          (fastOk && (fastBack.view() != plainBack.view() || rest(fastUsed) != rest(plainUsed)))) {
        std::fprintf(stderr, "the conversion back differs from its walk\n");
        std::abort();
      }
    }
  }
  std::string out;
  std::string error;
  if (!textplug::testing::WholeResult(module, commands, {}, text, out, error)) {
    std::fprintf(stderr, "valid UTF-8 failed: %s\n", error.c_str());
    std::abort();
  }
  if (textplug::testing::NonWhiteUtf8(out) != textplug::testing::NonWhiteUtf8(text) ||
      !textplug::testing::KeepsClustersWhole(text, out)) {
    std::fprintf(stderr, "a character changed, or came apart\n");
    std::abort();
  }
  return 0;
}

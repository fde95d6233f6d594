// Fuzzes the host's cutting of texts into pieces: for any text and any list of up to three
// commands, the pieces' results joined are the whole text's result, folding's unfinished lines
// and squeezing's runs of empty lines carried across the cuts; and so are those of pieces shared
// among cores in parts of a few bytes, folding's among them. The first byte picks the
// commands, the second the piece size, the encoding and the line-end mode; the rest is the text,
// or for UTF-8 when it is not valid, a character of every kind for each of its bytes (combining
// marks, emoji sequences, regional indicators, jamo), which no cut may part.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/pipeline.h"
#include "plugin/textplug.h"
#include "tests/utf8_characters.h"
#include "tests/whole_result.h"

namespace {

// The cores take parts of a piece `leastPart` bytes long or more; 0 leaves the host's own sizes
// and cores.
std::string Process(const textplug::host::Module& module, const std::vector<int>& commands,
                    std::string_view text, textplug::host::Encoding encoding,
                    textplug::host::Newline newline, std::size_t pieceSize,
                    std::size_t leastPart = 0) {
  textplug::host::TextOptions options;
  options.encoding = encoding;
  options.newline = newline;
  options.pieceSize = pieceSize;
  if (leastPart > 0) {
    options.cores = 4;
    options.leastPart = leastPart;
    options.sharedModuleFor = 0;
  }
  std::string out;
  std::string error;
  if (!textplug::testing::WholeResult(module, commands, options, text, out, error)) {
    std::fprintf(stderr, "a text failed: %s\n", error.c_str());
    std::abort();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static textplug::host::Module module;
  module.getMenuData = &_GetMenuData;
  module.getClipData = &_GetClipData;
  const std::vector<int> commands = {data[0] % 7, (data[0] / 7) % 7, (data[0] / 49) % 7};
  const std::size_t pieceSize = 1 + data[1] % 32;
  const auto newline = data[1] & 0x80   ? textplug::host::Newline::Auto
                       : data[1] & 0x20 ? textplug::host::Newline::Lf
                                        : textplug::host::Newline::CrLf;
  const auto encoding =
      data[1] & 0x40 ? textplug::host::Encoding::Utf8 : textplug::host::Encoding::Cp932;
  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  for (char& c : text) c = c == '\0' ? '\r' : c;  // a text holds no NUL: let it be a CR instead
  textplug::host::TextFault fault;
  if (encoding == textplug::host::Encoding::Utf8 &&
      !textplug::host::CheckText(text, encoding, fault)) {
    text = textplug::testing::CharacterKindsText(text);
  }
  if (!textplug::host::CheckText(text, encoding, fault)) return 0;
  // Pieces of a few lines, shared among the cores in parts of a few bytes, as large texts are.
  const std::size_t leastPart = 1 + text.size() % 8;
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, commands.size()}) {
    const std::vector<int> run(commands.begin(), commands.begin() + static_cast<long>(count));
    const std::string whole = Process(module, run, text, encoding, newline, SIZE_MAX);
    if (Process(module, run, text, encoding, newline, pieceSize) != whole) {
      std::fprintf(stderr, "the pieces differ from the whole for %zu commands\n", count);
      std::abort();
    }
    if (Process(module, run, text, encoding, newline, 4 * pieceSize, leastPart) != whole) {
      std::fprintf(stderr, "the parts differ from the whole for %zu commands\n", count);
      std::abort();
    }
  }
  return 0;
}

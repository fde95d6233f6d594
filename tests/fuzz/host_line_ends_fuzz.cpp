// Fuzzes the host's line-end passes: with every set this processor can run, LF to CR LF and back,
// every CR LF or those of chosen lines made LFs, each line's own end noted, the line ends counted
// and the first NUL found give what the plain walks of the text give, and the ways there and back
// give the text again (tests/line_end_walk.h). The text ends where an inaccessible page begins.
//
// The first byte puts the rest anywhere in a block, after up to 63 bytes of text that it chooses
// (letters, LFs, CRs or CR LFs), and the rest is taken as it is, so framed, and so framed with two
// blocks more of the same after it, so that the loops over whole blocks see all of it. The second
// byte chooses the lines whose CR LFs become LFs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/line_end_walk.h"

namespace {

// `count` bytes of the kind that `kind` names: letters, LFs, CRs, or CR LFs from a CR on.
std::string Filler(unsigned kind, std::size_t count) {
  constexpr std::string_view kKinds[] = {"aa", "\n\n", "\r\r", "\r\n"};
  std::string filler(count, '\0');
  for (std::size_t i = 0; i < count; ++i) filler[i] = kKinds[kind % 4][i % 2];
  return filler;
}

// For each line of `text` and two past it, whether its CR LF becomes an LF: bit 0 of a value, with
// a bit above it, as the pipeline sets others. Bits 0 to 5 of `selector` repeat over every six
// lines; bits 6 and 7 leave that many of the last lines out.
std::vector<std::uint8_t> Chosen(std::string_view text, unsigned selector) {
  const std::size_t lines = textplug::testing::line_end_walk::Kinds(text).size() + 2;
  std::vector<std::uint8_t> which(lines - std::min<std::size_t>(lines, selector >> 6));
  for (std::size_t i = 0; i < which.size(); ++i) {
    which[i] = static_cast<std::uint8_t>(selector >> (i % 6) & 3);
  }
  return which;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const unsigned kind = data[0] >> 6;
  const std::string framed = Filler(kind, data[0] & 0x3F) + std::string(rest);
  const std::string before = framed + Filler(kind, 128);
  for (const std::string_view text : {rest, std::string_view(framed), std::string_view(before)}) {
    const std::string differs = textplug::testing::LineEndsDiffer(text, Chosen(text, data[1]));
    if (!differs.empty()) {
      std::fprintf(stderr, "a text of %zu bytes: %s\n", text.size(), differs.c_str());
      std::abort();
    }
  }
  return 0;
}

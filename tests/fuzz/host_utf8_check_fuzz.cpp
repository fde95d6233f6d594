// Fuzzes the host's UTF-8 check: with every set this processor can run, on any bytes, it finds
// the fault where the C library's decoder does. The rest of the input after its first byte is
// checked as it is, and with valid text around it, so that the vector kernels see it whole: the
// first byte says how much goes before, which puts the rest anywhere in a block, and a block of
// ASCII or of three-byte characters follows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/utf8_check.h"

namespace {

// Up to 63 bytes of ASCII, then none or 72, 144 or 216 bytes of characters of two, three and four
// bytes, as the first byte's two high bits say.
std::string Prefix(unsigned char selector) {
  std::string prefix(selector & 0x3F, 'a');
  for (int k = 0; k < (selector >> 6) * 8; ++k) prefix += "\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80";
  return prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string framed = Prefix(data[0]) + std::string(rest);
  const std::string beforeAscii = framed + std::string(64, 'z');
  std::string beforeJapanese = framed;
  for (int k = 0; k < 22; ++k) beforeJapanese += "\xE3\x81\x82";
  for (const std::string_view text :
       {rest, std::string_view(beforeAscii), std::string_view(beforeJapanese)}) {
    const std::size_t expected = textplug::host::reference::FindInvalidUtf8(text);
    for (const textplug::host::Utf8CheckSet set : textplug::host::kUtf8CheckSets) {
      if (!textplug::host::CanRun(set)) continue;
      const std::size_t found = textplug::host::FindInvalidUtf8With(set, text);
      if (found != expected) {
        std::fprintf(stderr, "the %s check finds %zd, the C library %zd\n",
                     textplug::host::Utf8CheckSetName(set).data(),
                     static_cast<std::ptrdiff_t>(found), static_cast<std::ptrdiff_t>(expected));
        std::abort();
      }
    }
  }
  return 0;
}

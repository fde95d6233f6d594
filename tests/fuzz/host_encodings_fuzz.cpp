// Fuzzes the encoding layer with any bytes in every encoding: never a crash; a text decoded in
// parts gives the same bytes for the module, the same originals and the same fault as decoded
// whole; a valid text comes back as it was written (ISO-2022-JP: with the same characters); and
// the result of a command is restored without running out of originals. The first byte picks the
// encoding, the second the size of the parts and the command; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/decoder.h"
#include "host/encoded_output.h"
#include "host/encoding_names.h"
#include "plugin/textplug.h"

namespace {

using textplug::host::Decoder;
using textplug::host::EncodingFault;
using textplug::host::Originals;
using textplug::host::TextEncoding;

struct Decoded {
  bool ok = false;
  std::string module;
  Originals originals;
  EncodingFault fault;
};

Decoded Decode(Decoder& decoder, std::string_view text, std::size_t partSize) {
  Decoded d;
  for (std::size_t at = 0; at < text.size() || at == 0; at += partSize) {
    const bool last = at + partSize >= text.size();
    if (!decoder.Feed(text.substr(at, partSize), last, d.module, d.originals, d.fault)) return d;
  }
  d.ok = true;
  return d;
}

// A fault's description without the advice on another encoding, which comes from the text around
// the fault that a part shows.
std::string WithoutAdvice(const std::string& what) { return what.substr(0, what.find(" (")); }

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The module's result back in the input's encoding, a line at a time.
std::string Restore(const Decoder& decoder, std::string_view result, Originals& originals) {
  std::string out;
  textplug::host::EncodedOutput output(decoder, decoder.Input(),
                                       textplug::host::OutputNewline::Keep, originals,
                                       [&out](std::string_view piece, std::string&) {
                                         out += piece;
                                         return true;
                                       });
  std::string error;
  for (std::size_t at = 0; at < result.size();) {
    const std::size_t lineEnd = result.find('\n', at);
    const std::size_t end = lineEnd == std::string_view::npos ? result.size() : lineEnd + 1;
    if (!output.Write(result.substr(at, end - at), error)) Fail(error.c_str());
    at = end;
  }
  if (!output.Finish(error)) Fail(error.c_str());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const char* const kNames[] = {"utf-8",  "utf-16le",    "utf-16be", "sjis",
                                       "euc-jp", "iso-2022-jp", "utf-16"};
  const TextEncoding encoding = *textplug::host::ResolveEncoding(kNames[data[0] % 7]);
  const std::size_t partSize = 1 + data[1] % 9;
  const int command = data[1] / 9 % 7;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  Decoder whole(encoding, encoding);
  Decoder inParts(encoding, encoding);
  Decoded a = Decode(whole, text, text.size() + 1);
  Decoded b = Decode(inParts, text, partSize);
  if (a.ok != b.ok || a.module != b.module || a.originals.bytes != b.originals.bytes) {
    Fail("decoding in parts differs from decoding whole");
  }
  if (!a.ok) {
    if (a.fault.offset != b.fault.offset || a.fault.line != b.fault.line ||
        a.fault.column != b.fault.column) {
      Fail("a fault found in parts is not where it is found whole");
    }
    return 0;
  }
  // For an output that lacks characters, a character it lacks is found in parts where it is
  // found whole, and nothing else is.
  const TextEncoding narrow = *textplug::host::ResolveEncoding(data[1] % 2 == 0 ? "sjis" : "ascii");
  Decoder checkedWhole(encoding, narrow);
  Decoder checkedInParts(encoding, narrow);
  const Decoded c = Decode(checkedWhole, text, text.size() + 1);
  const Decoded d = Decode(checkedInParts, text, partSize);
  if (c.ok != d.ok || (!c.ok && (c.fault.offset != d.fault.offset || c.fault.line != d.fault.line ||
                                 c.fault.column != d.fault.column ||
                                 WithoutAdvice(c.fault.what) != WithoutAdvice(d.fault.what)))) {
    Fail("a character the output lacks is found in parts elsewhere than whole");
  }
  if (c.ok && c.module != a.module) Fail("checking for the output changes the module's bytes");
  // Nothing run: the text comes back as it was, but for a byte-order mark that UTF-16 gains.
  Originals originals = a.originals;
  const std::string back = Restore(whole, a.module, originals);
  Decoder again(whole.Input(), whole.Input());
  const Decoded reread = Decode(again, back, back.size() + 1);
  if (!reread.ok || reread.module != a.module || reread.originals.bytes != a.originals.bytes) {
    Fail("the text read back differs");
  }
  const textplug::host::Scheme scheme = whole.Input().scheme;
  const bool utf16 =
      scheme == textplug::host::Scheme::Utf16Le || scheme == textplug::host::Scheme::Utf16Be;
  const bool gainedMark = utf16 && !whole.HadByteOrderMark();
  if (scheme != textplug::host::Scheme::Iso2022Jp &&
      std::string_view(back).substr(gainedMark ? 2 : 0) != text) {
    Fail("the text came back changed");
  }

  // A command's result takes its characters from the originals without running out.
  std::string result(MaxResultSize(command, a.module.size()), '\0');
  _GetClipData(command, result.data(), a.module.c_str());
  result.resize(std::char_traits<char>::length(result.c_str()));
  Restore(inParts, result, b.originals);
  return 0;
}

// Fuzzes the masked UTF-8 path of the commands that only delete: on any valid UTF-8 it gives what
// the stand-ins give (held to their character walk), with every set this processor can run, and
// the way back refuses a result that belongs to another text rather than give something else;
// blank deletion straight on the text gives the same, and so do trimming, tab expansion and
// folding straight on it. The first byte picks the command, the line ends and the columns of the
// line that folding goes on from; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/clusters.h"
#include "host/code_points.h"
#include "host/pipeline.h"
#include "host/utf8.h"
#include "host/utf8_fold.h"
#include "host/utf8_mask.h"
#include "host/utf8_tabs.h"
#include "host/utf8_trim.h"
#include "plugin/textplug.h"
#include "tests/utf8_characters.h"

namespace {

constexpr int kDeletingCommands[] = {TEXTPLUG_TRIM_LEADING, TEXTPLUG_TRIM_TRAILING,
                                     TEXTPLUG_DELETE_BLANKS, TEXTPLUG_SQUEEZE_EMPTY};

// The module's result on `given`, with its CR LFs back to LFs when the text's lines end in LF (a
// CR of the text's own before an LF is another byte before the CR LF).
std::string Run(int command, const textplug::host::Bytes& given, bool lf) {
  textplug::host::Bytes result;
  if (!result.Reserve(MaxResultSize(command, given.size()))) std::abort();
  _GetClipData(command, result.data(), given.c_str());
  result.AdoptWrittenText();
  std::string out;
  const std::string_view view = result.view();
  for (std::size_t i = 0; i < view.size(); ++i) {
    if (!(lf && view[i] == '\r' && i + 1 < view.size() && view[i + 1] == '\n')) out += view[i];
  }
  return out;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The result of `command` on `text` through the stand-ins, held to their character walk.
std::string ThroughStandIns(int command, std::string_view text, bool lf) {
  textplug::host::Bytes standIns;
  if (!textplug::host::reference::EncodeForModule(text, lf, standIns)) Fail("out of memory");
  textplug::host::Bytes result;
  if (!textplug::host::reference::DecodeFromModule(Run(command, standIns, lf), text, result)) {
    Fail("the stand-ins' result does not fit its text");
  }
  return std::string(result.view());
}

// Blank deletion straight on the text, with every set, gives what the stand-ins give, once the
// text's last line has its line end: the host's pieces are whole lines.
void CheckStraightDeletion(std::string_view text, bool lf) {
  const std::string lines = std::string(text) + (lf ? "\n" : "\r\n");
  const std::string expected = ThroughStandIns(TEXTPLUG_DELETE_BLANKS, lines, lf);
  for (const textplug::host::MaskSet set : textplug::host::kMaskSets) {
    if (!textplug::host::CanRun(set)) continue;
    textplug::host::Bytes straight;
    if (!textplug::host::DeleteBlanksInUtf8With(set, lines, straight)) Fail("out of memory");
    if (straight.view() != expected) Fail("straight blank deletion differs");
  }
}

// Tab expansion straight on the text gives what the stand-ins give, every LF ending a line (the
// text's own CR before one stays a byte of its line), once the last line has its line end.
void CheckStraightExpansion(std::string_view text) {
  const std::string lines = std::string(text) + "\n";
  const std::string expected = ThroughStandIns(TEXTPLUG_EXPAND_TABS, lines, true);
  textplug::host::Bytes straight;
  if (!textplug::host::ExpandTabsInUtf8(lines, straight)) Fail("out of memory");
  if (straight.view() != expected) Fail("straight tab expansion differs");
}

// Trimming straight on the text, at either end, gives what the stand-ins give, once the last
// line has its line end: where a CR before an LF ends a line with it, as the host sets such CRs
// aside and back, and where it is a byte of its line.
void CheckStraightTrims(std::string_view text) {
  const std::string lines = std::string(text) + "\n";
  for (const int command : {TEXTPLUG_TRIM_LEADING, TEXTPLUG_TRIM_TRAILING}) {
    for (const bool crLfEnds : {false, true}) {
      const textplug::testing::LfLines lf = textplug::testing::SetAsideCrs(lines, crLfEnds);
      const std::string expected =
          textplug::testing::PutBackCrs(ThroughStandIns(command, lf.text, true), lf);
      textplug::host::Bytes straight;
      const auto end = command == TEXTPLUG_TRIM_LEADING ? textplug::host::TrimEnd::Leading
                                                        : textplug::host::TrimEnd::Trailing;
      if (!textplug::host::TrimInUtf8(lines, end, crLfEnds, straight)) Fail("out of memory");
      if (straight.view() != expected) Fail("straight trimming differs");
    }
  }
}

// Folding straight on the text, after an unfinished line of `before` columns, gives what the
// stand-ins give, once the last line has its line end; and it leaves the text to the module's way
// exactly where the text holds a CR, a NUL, a code point outside the Basic Multilingual Plane or
// one that may join its neighbours.
void CheckStraightFold(std::string_view text, std::size_t before) {
  const std::string lines = std::string(text) + "\n";
  bool left = false;
  for (std::size_t i = 0; i < lines.size() && !left;) {
    std::size_t length = 0;
    const char32_t c = textplug::host::code_points::CodePointAt(
        lines.data() + i, lines.data() + lines.size(), length);
    left = c == '\r' || c == 0 || c >= 0x10000 || textplug::host::Joiners::Get().Has(c);
    i += length;
  }
  const std::string unfinished(before, 'x');
  textplug::host::Bytes straight;
  if (!straight.Append(unfinished)) Fail("out of memory");
  std::size_t columns = before;
  bool taken = false;
  const bool folded = textplug::host::FoldInUtf8(lines, columns, straight, taken);
  if (taken == left) Fail("straight folding takes the wrong texts");
  if (!taken) return;
  if (!folded || (columns > 0 && !straight.Append("\n"))) Fail("out of memory");
  if (straight.view() != ThroughStandIns(TEXTPLUG_FOLD, unfinished + lines, true)) {
    Fail("straight folding differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int command = kDeletingCommands[data[0] % 4];
  const std::string_view given(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string made = textplug::testing::Utf8TextOf(given);
  const std::string_view text = made;
  textplug::host::TextFault fault;
  if (!textplug::host::CheckText(text, textplug::host::Encoding::Utf8, fault)) return 0;
  const bool lf = (data[0] & 4) != 0 && text.find('\r') == std::string_view::npos;

  const std::string expected = ThroughStandIns(command, text, lf);
  for (const textplug::host::MaskSet set : textplug::host::kMaskSets) {
    if (!textplug::host::CanRun(set)) continue;
    textplug::host::Bytes masked;
    bool joins = true;
    if (!textplug::host::MaskForModuleWith(set, text, lf, masked, &joins)) Fail("out of memory");
    const std::string maskedResult = Run(command, masked, lf);
    // Told by the masking whether a space is part of a larger character, and looking for itself.
    for (const bool told : {joins, true}) {
      textplug::host::Bytes back;
      if (!textplug::host::UnmaskFromModuleWith(set, maskedResult, text, back, told)) {
        Fail("the masked result does not fit its text");
      }
      if (back.view() != expected) Fail("the masked path differs from the stand-ins");
    }

    // The same result against the text from a character halfway: refused, or taken apart into
    // what the text holds, never read past either end.
    std::size_t half = text.size() / 2;
    while (half < text.size() && (static_cast<unsigned char>(text[half]) & 0xC0) == 0x80) ++half;
    for (const bool told : {joins, true}) {
      textplug::host::Bytes other;
      (void)textplug::host::UnmaskFromModuleWith(set, maskedResult, text.substr(half), other, told);
    }
  }
  if (command == TEXTPLUG_DELETE_BLANKS) CheckStraightDeletion(text, lf);
  CheckStraightExpansion(text);
  CheckStraightTrims(text);
  CheckStraightFold(text, (data[0] >> 3) * 70U / 31U);
  return 0;
}

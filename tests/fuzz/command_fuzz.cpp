// Fuzzes one command (TEXTPLUG_FUZZ_COMMAND) through _GetClipData with any bytes at all, run with
// one kernel set (TEXTPLUG_FUZZ_KERNEL_SET), and for the AVX2 set in its form without pdep and
// pext where TEXTPLUG_FUZZ_AVOID_BIT_DEPOSIT is defined; it exits with 77 where the processor
// lacks the set.
//
// Every input is checked for: a NUL-terminated result inside a buffer of exactly MaxResultSize
// bytes that ends at an inaccessible page; an unchanged input; the same result from the plain
// character walk; for valid code page 932 text, every non-white character in order; and the
// command's own laws (folded lines of at most 70 columns, a second run changing nothing, tab
// compression keeping every column).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "plugin/textplug.h"
#include "tests/guarded_buffer.h"
#include "tests/text_walk.h"
#include "text/char_class.h"
#include "text/columns.h"
#include "text/kernel_set.h"
#include "text/scanner.h"

namespace {

using textplug::testing::Characters;
using textplug::testing::Columns;
using textplug::testing::GuardedBuffer;
using textplug::testing::Lines;
constexpr int kCommand = TEXTPLUG_FUZZ_COMMAND;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "command %d: %s\n", kCommand, what);
    std::abort();
  }
}

std::string Run(int command, const std::string& input) {
  // The input's NUL is on the last byte before an inaccessible page for half the inputs, and
  // anywhere in its last block for the others: the commands' last-block handling differs with it.
  const std::size_t slack = input.size() % 2 == 0 ? 0 : input.size() % 64;
  const textplug::testing::GuardedRun run = textplug::testing::RunGuarded(
      [command](char* result, const char* text) { return _GetClipData(command, result, text); },
      input, MaxResultSize(command, input.size()), slack);
  Check(run.returned == 0, "_GetClipData did not return 0");
  Check(run.terminated, "result not NUL-terminated within MaxResultSize");
  Check(run.inputKept, "input changed");
  return run.result;
}

// Every lead byte is followed, inside its line, by a second byte of code page 932.
bool IsValidCp932(const std::string& text) {
  for (const std::string_view line : Lines(text)) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (!textplug::IsLeadByte(static_cast<unsigned char>(line[i]))) continue;
      if (i + 1 >= line.size()) return false;
      const auto trail = static_cast<unsigned char>(line[++i]);
      if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
    }
  }
  return true;
}

std::string Reference(const std::string& input) {
  std::vector<char> result(MaxResultSize(kCommand, input.size()));
  textplug::reference::CommandHandlers[kCommand](result.data(), input.c_str());
  return result.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const auto set = textplug::KernelSetNamed(TEXTPLUG_FUZZ_KERNEL_SET);
  if (!set || !textplug::ForceKernelSet(*set)) {
    std::fprintf(stderr, "this processor cannot run the %s set\n", TEXTPLUG_FUZZ_KERNEL_SET);
    std::exit(77);
  }
#if defined(TEXTPLUG_FUZZ_AVOID_BIT_DEPOSIT)
  textplug::AvoidBitDeposit(true);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data),
                          strnlen(reinterpret_cast<const char*>(data), size));
  const std::string result = Run(kCommand, input);
  Check(result == Reference(input), "differs from the character walk");
  Check(Run(kCommand, result) == result, "a second run changed it");
  if (IsValidCp932(input))
    Check(Characters(result, true) == Characters(input, true), "a character was lost");
  if (kCommand == TEXTPLUG_FOLD) {
    for (const std::string_view line : Lines(result)) {
      Check(Columns(line) <= textplug::FoldWidth, "a folded line is over 70 columns");
    }
    // The same characters in the same order: none lost, none split, none joined.
    Check(Characters(result) == Characters(input), "folding changed the characters");
  }
  if (kCommand == TEXTPLUG_COMPRESS_TABS && input.find_first_of("\n\v\f") == std::string::npos) {
    bool onlySpacesAndTabs = true;
    for (const std::string_view line : Lines(input)) {
      if (line.find('\r') != std::string_view::npos) onlySpacesAndTabs = false;
      for (std::size_t i = 0; i < line.size();) {
        const std::size_t length = textplug::CharLength(line, i);
        if (length == 2 && textplug::IsWideSpace(line.data() + i)) onlySpacesAndTabs = false;
        i += length;
      }
    }
    if (onlySpacesAndTabs) {
      Check(Run(TEXTPLUG_EXPAND_TABS, result) == Run(TEXTPLUG_EXPAND_TABS, input),
            "compression moved a column");
    }
  }
  return 0;
}

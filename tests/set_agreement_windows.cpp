// Every command of every kernel set against its character walk, on generated texts, for the
// Windows builds, which have no GoogleTest: the 32-bit DLL's sets have code of their own, which
// the Linux tests never build.
//
//   set_agreement [--kernel-set=NAME] [--avoid-bit-deposit] [--seed=N]
//
// Without a set named, runs every set this processor has; another seed gives other texts, for a
// longer search by hand. Exits 0 when all agree, 1 on the first
// text that does not (printed), 77 when the named set cannot run here.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "plugin/textplug.h"
#include "tests/case_file.h"
#include "tests/guarded_buffer.h"
#include "tests/text_generator.h"
#include "text/kernel_set.h"

namespace {

using textplug::testing::TextGenerator;

// Where the input's NUL falls: `offset` bytes into a block, or on the last byte before an
// inaccessible page when `offset` is kAtPageEnd.
constexpr std::size_t kAtPageEnd = 64;

std::string Run(void (*command)(char*, const char*), int index, const std::string& input,
                std::size_t offset, bool& ok) {
  const textplug::testing::GuardedRun run = textplug::testing::RunGuarded(
      command, input, MaxResultSize(index, input.size()), kAtPageEnd - offset);
  ok = run.terminated && run.inputKept;
  return run.result;
}

// Whether every command agrees with its walk on `text`; prints the first that does not.
bool Agrees(textplug::KernelSet set, const std::string& text, std::size_t offset) {
  for (int index = 0; index < TEXTPLUG_COMMAND_COUNT; ++index) {
    const auto i = static_cast<std::size_t>(index);
    bool ok = true;
    const std::string expected = Run(textplug::reference::CommandHandlers[i], index, text, 0, ok);
    for (const std::size_t at : {offset, kAtPageEnd}) {
      const std::string got = Run(textplug::CommandHandlers[i], index, text, at, ok);
      if (ok && got == expected) continue;
      std::printf(
          "FAILED %s, command %d, NUL at %zu\n  text     \"%s\"\n  got      \"%s\"\n"
          "  expected \"%s\"\n",
          std::string(textplug::KernelSetName(set)).c_str(), index, at,
          textplug::cases::Printable(text).c_str(), textplug::cases::Printable(got).c_str(),
          textplug::cases::Printable(expected).c_str());
      return false;
    }
  }
  return true;
}

// Short texts of every kind, and texts of tens of kilobytes, so that folding meets every kind of
// piece at a batch's edge, and long texts dense in tabs, where folding finds its lines from tab
// rows.
bool AgreesOnGeneratedTexts(textplug::KernelSet set, std::uint32_t seed) {
  TextGenerator generator(1234 + seed);
  for (int i = 0; i < 3000; ++i) {
    if (!Agrees(set, generator.Text({}), static_cast<std::size_t>(i % 64))) return false;
  }
  TextGenerator longTexts(4321 + seed);
  for (int i = 0; i < 20; ++i) {
    std::string text;
    while (text.size() < 40000) text += longTexts.Text({});
    if (!Agrees(set, text, static_cast<std::size_t>(i % 64))) return false;
  }
  const std::string pieces[] = {"abc",      "wwwwwwwwwwwww", " ",       "\r\n", "\x82\xA0\x88\x9F",
                                "\x83\x41", "\xB1\xDF",      "\x81\x40"};
  std::mt19937 random(97 + seed);
  for (int i = 0; i < 12; ++i) {
    const auto tabsIn = static_cast<std::uint32_t>(2 + 6 * (i % 4));
    std::string text;
    while (text.size() < 40000) {
      text += random() % tabsIn == 0 ? std::string(1 + random() % 3, '\t')
                                     : pieces[random() % std::size(pieces)];
    }
    if (!Agrees(set, text, static_cast<std::size_t>(i % 64))) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kFlag = "--kernel-set=";
  constexpr std::string_view kSeedFlag = "--seed=";
  std::uint32_t seed = 0;
  std::vector<textplug::KernelSet> sets(textplug::kKernelSets.begin(), textplug::kKernelSets.end());
  std::string named;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--avoid-bit-deposit") {
      textplug::AvoidBitDeposit(true);
    } else if (arg.substr(0, kSeedFlag.size()) == kSeedFlag) {
      seed = static_cast<std::uint32_t>(std::strtoul(argv[i] + kSeedFlag.size(), nullptr, 10));
    } else if (arg.substr(0, kFlag.size()) == kFlag) {
      const auto set = textplug::KernelSetNamed(arg.substr(kFlag.size()));
      if (!set) {
        std::fprintf(stderr, "unknown kernel set: %s\n", argv[i]);
        return 2;
      }
      sets = {*set};
      named = arg.substr(kFlag.size());
    } else {
      std::fprintf(stderr, "unknown option: %s\n", argv[i]);
      return 2;
    }
  }
  int ran = 0;
  for (const textplug::KernelSet set : sets) {
    if (!textplug::ForceKernelSet(set)) continue;
    if (!AgreesOnGeneratedTexts(set, seed)) return 1;
    std::printf("%s: every command agrees with its walk\n",
                std::string(textplug::KernelSetName(set)).c_str());
    ++ran;
  }
  if (ran == 0 && !named.empty()) {
    std::printf("skipped: this processor cannot run the %s set\n", named.c_str());
    return 77;
  }
  return 0;
}

// A small timing of every command through _GetClipData, beside memcpy of the same bytes, for
// builds without Google Benchmark (the Windows DLLs, in Wine): each module named is loaded in one
// process, and the passes of memcpy and of every module's commands take turns, so that a slow
// spell of the machine falls on them alike.
//
//   textplug_clip_timing [--size-mb=64] [--passes=10] NAME=MODULE...
//
// Prints, for each module, each command's GB/s and its ratio to memcpy on each corpus: the mean
// over the passes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "host/module.h"
#include "plugin/textplug.h"

namespace {

using textplug::bench::Corpus;

constexpr Corpus kCorpora[] = {Corpus::Japanese, Corpus::Source,    Corpus::OneLine,
                               Corpus::Tabs,     Corpus::LeadBytes, Corpus::LineEnds};
constexpr std::size_t kCorpusCount = sizeof kCorpora / sizeof kCorpora[0];

struct Measured {
  std::string name;
  std::unique_ptr<textplug::host::Module> module;
  double seconds[kCorpusCount][7] = {};
};

template <class Pass>
double Time(Pass pass) {
  const auto start = std::chrono::steady_clock::now();
  pass();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t sizeMb = 64;
  int passes = 10;
  std::vector<Measured> modules;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--size-mb=", 0) == 0) {
      sizeMb = std::strtoul(arg.c_str() + 10, nullptr, 10);
    } else if (arg.rfind("--passes=", 0) == 0) {
      passes = std::atoi(arg.c_str() + 9);
    } else if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
      Measured measured{arg.substr(0, equals), std::make_unique<textplug::host::Module>()};
      std::string error;
      if (!measured.module->Load(arg.substr(equals + 1), error)) {
        std::fprintf(stderr, "%s: %s\n", arg.c_str() + equals + 1, error.c_str());
        return 1;
      }
      modules.push_back(std::move(measured));
    } else {
      std::fprintf(stderr,
                   "usage: textplug_clip_timing [--size-mb=N] [--passes=N] NAME=MODULE...\n");
      return 2;
    }
  }
  double memcpySeconds[kCorpusCount] = {};
  std::size_t bytes[kCorpusCount] = {};
  for (std::size_t c = 0; c < kCorpusCount; ++c) {
    const std::string text = textplug::bench::MakeCorpus(kCorpora[c], sizeMb << 20);
    bytes[c] = text.size();
    std::size_t capacity = 0;
    for (int command = 0; command < TEXTPLUG_COMMAND_COUNT; ++command) {
      capacity = std::max(capacity, static_cast<std::size_t>(MaxResultSize(command, text.size())));
    }
    const std::unique_ptr<char[]> result(new char[capacity]);
    std::memset(result.get(), 0, capacity);
    for (int pass = 0; pass < passes; ++pass) {
      memcpySeconds[c] +=
          Time([&] { std::memcpy(result.get(), text.c_str(), text.size() + 1); }) / passes;
      for (Measured& measured : modules) {
        for (int command = 0; command < TEXTPLUG_COMMAND_COUNT; ++command) {
          measured.seconds[c][command] +=
              Time([&] { measured.module->getClipData(command, result.get(), text.c_str()); }) /
              passes;
        }
      }
    }
  }
  for (const Measured& measured : modules) {
    std::printf("\nThe %s module: throughput at %zu MB (GB/s, and the ratio to memcpy)\n",
                measured.name.c_str(), sizeMb);
    std::printf("%-14s", "command");
    for (const Corpus corpus : kCorpora) std::printf(" %20s", CorpusName(corpus));
    std::printf("\n");
    for (int command = -1; command < TEXTPLUG_COMMAND_COUNT; ++command) {
      std::printf("%-14s", command < 0 ? "memcpy" : TextplugCommands[command].name);
      for (std::size_t c = 0; c < kCorpusCount; ++c) {
        const double seconds = command < 0 ? memcpySeconds[c] : measured.seconds[c][command];
        std::printf("      %6.2f (%5.2fx)", static_cast<double>(bytes[c]) / seconds / 1e9,
                    memcpySeconds[c] / seconds);
      }
      std::printf("\n");
    }
  }
  return 0;
}

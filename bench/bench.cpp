// Throughput of every command through _GetClipData, beside memcpy of the same bytes, with each
// kernel set this processor runs, through the module built to run that set only.
//
//   textplug_bench [--size-mb=64] [--json=FILE] [--module=NAME=PATH]... [google benchmark flags]
//   textplug_bench --write-corpus=NAME --size-mb=N FILE    writes one corpus to FILE
//
// Prints Google Benchmark's own rows, then a summary for each set: each command's bytes per
// second and its ratio to memcpy on each corpus, and how its time grows from 8 MB to 64 MB.
// `--module` measures another module too, by the name given, for instance an earlier build's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/corpus.h"
#include "host/module.h"
#include "plugin/textplug.h"
#include "text/kernel_set.h"

namespace textplug::bench {
namespace {

constexpr Corpus kCorpora[] = {Corpus::Japanese, Corpus::Source,    Corpus::OneLine,
                               Corpus::Tabs,     Corpus::LeadBytes, Corpus::LineEnds};

// A module to measure, by the name its tables go under.
struct Measured {
  std::string name;
  std::unique_ptr<host::Module> module;
};

std::vector<Measured>& Modules() {
  static std::vector<Measured> modules;
  return modules;
}

void AddModule(const std::string& name, const std::string& path) {
  auto module = std::make_unique<host::Module>();
  std::string error;
  if (!module->Load(path, error)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    std::exit(1);
  }
  Modules().push_back({name, std::move(module)});
}

constexpr std::size_t kCachesBytes = std::size_t{32} << 20;  // the processor's last level

// A benchmark's passes take a text and a result buffer in turn. A 64 MB text and its result do
// not fit the processor's caches: each pass reads the text from memory, and writes back to
// memory what the pass before wrote. A smaller text is measured the same way, from copies that
// together are three times the caches' size, so that time against size shows the work and not
// the caches. How many copies a text of `size` bytes takes:
std::size_t Copies(std::size_t size) {
  return size >= 2 * kCachesBytes ? 1 : 3 * kCachesBytes / std::max(size, std::size_t{1} << 20) + 1;
}

// A corpus and its copies, made once.
const std::vector<std::string>& Texts(Corpus corpus, std::size_t size) {
  static std::map<std::pair<int, std::size_t>, std::vector<std::string>> cache;
  auto& texts = cache[{static_cast<int>(corpus), size}];
  if (texts.empty()) texts.assign(Copies(size), MakeCorpus(corpus, size));
  return texts;
}

// `count` result buffers of at least `capacity` bytes, their pages touched once before timing;
// shared by every benchmark that needs that much, in whole megabytes.
const std::vector<std::unique_ptr<char[]>>& ResultBuffers(std::size_t capacity, std::size_t count) {
  static std::map<std::pair<std::size_t, std::size_t>, std::vector<std::unique_ptr<char[]>>> cache;
  const std::size_t megabytes = (capacity >> 20) + 1;
  auto& buffers = cache[{megabytes, count}];
  while (buffers.size() < count) {
    buffers.emplace_back(new char[megabytes << 20]);
    std::memset(buffers.back().get(), 0, megabytes << 20);
  }
  return buffers;
}

// Runs `pass(text, result)` for each iteration, over the texts and result buffers in turn.
template <class Pass>
void RunPasses(benchmark::State& state, Corpus corpus, std::size_t size, std::size_t resultCapacity,
               Pass pass) {
  const auto& texts = Texts(corpus, size);
  const auto& results = ResultBuffers(resultCapacity, texts.size());
  std::size_t next = 0;
  for (auto _ : state) {
    pass(texts[next], results[next].get());
    benchmark::DoNotOptimize(results[next].get());
    benchmark::ClobberMemory();
    next = (next + 1) % texts.size();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(texts[0].size()));
}

void RunCommand(benchmark::State& state, std::size_t module, Corpus corpus, std::size_t size,
                int command) {
  const TextplugGetClipData getClipData = Modules()[module].module->getClipData;
  RunPasses(state, corpus, size, MaxResultSize(command, Texts(corpus, size)[0].size()),
            [command, getClipData](const std::string& text, char* result) {
              getClipData(command, result, text.c_str());
            });
}

void RunMemcpy(benchmark::State& state, Corpus corpus, std::size_t size) {
  RunPasses(state, corpus, size, Texts(corpus, size)[0].size() + 1,
            [](const std::string& text, char* result) {
              std::memcpy(result, text.c_str(), text.size() + 1);
            });
}

// The processor's clock while a chain of dependent additions runs, one addition per cycle, in
// GHz; 0 where the chain is not written for the processor. The commands do work for each byte and
// speed up and slow down with the clock, memcpy waits on memory and hardly does, so their ratio
// moves with the clock too: the figure tells one day's run from another's.
double ClockGhz() {
#if defined(__x86_64__) || defined(__i386__)
  constexpr long kRounds = 40'000'000;  // eight additions each: about a tenth of a second
  std::uint32_t x = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < kRounds; ++i) {
    asm volatile(
        "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
        "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
        : "+r"(x));
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  benchmark::DoNotOptimize(x);
  return static_cast<double>(kRounds) * 8 / seconds.count() / 1e9;
#else
  return 0;
#endif
}

// Collects every benchmark's mean time per iteration, in milliseconds, by name. Each runs 30
// times, briefly, at moments spread over the whole run: this machine's speed moves between two
// levels up to a third apart, in spells of a fraction of a second or more, and the mean of many
// short runs settles where the median of a few, falling on either level, does not.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
        milliseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> milliseconds;
};

// A benchmark's name: memcpy's has no module, a command's the module's.
std::string Name(const std::string& module, const std::string& corpus, std::size_t mb,
                 const std::string& what) {
  return (what == "memcpy" ? "" : module + "/") + corpus + "/" + std::to_string(mb) + "MB/" + what;
}

}  // namespace
}  // namespace textplug::bench

int main(int argc, char** argv) {
  using namespace textplug::bench;
  std::size_t sizeMb = 64;
  std::string jsonPath = "bench-results.json";
  std::string corpusToWrite;
  std::vector<char*> args;
  std::vector<std::pair<std::string, std::string>> extraModules;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--module=", 9) == 0) {
      // NAME=PATH: the table's heading for the module, and where it is.
      const std::string named = argv[i] + 9;
      const std::size_t equals = named.find('=');
      if (equals == std::string::npos) {
        std::fprintf(stderr, "usage: --module=NAME=PATH\n");
        return 2;
      }
      extraModules.emplace_back(named.substr(0, equals), named.substr(equals + 1));
    } else if (std::strncmp(argv[i], "--write-corpus=", 15) == 0) {
      corpusToWrite = argv[i] + 15;
    } else if (std::strncmp(argv[i], "--size-mb=", 10) == 0) {
      sizeMb = std::strtoul(argv[i] + 10, nullptr, 10);
    } else if (std::strncmp(argv[i], "--json=", 7) == 0) {
      jsonPath = argv[i] + 7;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!corpusToWrite.empty()) {
    for (const Corpus corpus : kCorpora) {
      if (corpusToWrite != CorpusName(corpus) || args.size() < 2) continue;
      std::ofstream(args.back(), std::ios::binary) << MakeCorpus(corpus, sizeMb << 20);
      return 0;
    }
    std::fprintf(stderr, "usage: textplug_bench --write-corpus=NAME --size-mb=N FILE\n");
    return 2;
  }
  // Every kernel set of the build that this processor runs, through its own module.
  for (const textplug::KernelSet set : textplug::kKernelSets) {
    const std::string name(textplug::KernelSetName(set));
    const std::string kSets = "," TEXTPLUG_KERNEL_SETS ",";
    if (kSets.find("," + name + ",") == std::string::npos) continue;
    if (!textplug::CanRun(set)) {
      std::printf("The %s set: not run, this processor cannot\n", name.c_str());
      continue;
    }
    AddModule(name, TEXTPLUG_MODULE_DIR "/libtextplug_" + name + ".so");
  }
  for (const auto& [name, path] : extraModules) AddModule(name, path);
  const std::size_t smallMb = sizeMb / 8;
  for (const Corpus corpus : kCorpora) {
    const std::string corpusName = CorpusName(corpus);
    const bool scaled = corpus == Corpus::Japanese || corpus == Corpus::Source;
    for (const std::size_t mb :
         scaled ? std::vector<std::size_t>{smallMb, sizeMb} : std::vector<std::size_t>{sizeMb}) {
      const std::size_t bytes = mb << 20;
      benchmark::RegisterBenchmark(Name("", corpusName, mb, "memcpy").c_str(), RunMemcpy, corpus,
                                   bytes)
          ->Unit(benchmark::kMillisecond)
          ->ReportAggregatesOnly(true);
      for (std::size_t module = 0; module < Modules().size(); ++module) {
        for (int command = 0; command < TEXTPLUG_COMMAND_COUNT; ++command) {
          benchmark::RegisterBenchmark(
              Name(Modules()[module].name, corpusName, mb, TextplugCommands[command].name).c_str(),
              RunCommand, module, corpus, bytes, command)
              ->Unit(benchmark::kMillisecond)
              ->ReportAggregatesOnly(true);
        }
      }
    }
  }
  // The runs of all benchmarks are shuffled together, so that a slow spell of the machine falls
  // on memcpy and the commands alike instead of on whatever runs then; a flag given later wins.
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char repetitions[] = "--benchmark_repetitions=30";
  char minTime[] = "--benchmark_min_time=0.05";
  args.insert(args.begin() + 1, {interleave, repetitions, minTime});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  SummaryReporter reporter;
  const double clockBefore = ClockGhz();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double clockAfter = ClockGhz();

  // The summary: ratio to memcpy, and growth from the small to the full size.
  char clock[160];
  std::snprintf(clock, sizeof clock, ",\n  \"clock_ghz\": [%.2f, %.2f]", clockBefore, clockAfter);
  std::string json =
      "{\n  \"size_mb\": " + std::to_string(sizeMb) + clock + ",\n  \"results\": [\n";
  std::printf("\nProcessor clock: %.2f GHz before the benchmarks, %.2f GHz after\n", clockBefore,
              clockAfter);
  // The mean time of a benchmark, or 0 where it did not run (a filter may leave it out).
  const auto time = [&](const std::string& module, Corpus corpus, std::size_t mb,
                        const std::string& what) {
    const auto it = reporter.milliseconds.find(Name(module, CorpusName(corpus), mb, what));
    return it == reporter.milliseconds.end() ? 0.0 : it->second;
  };
  bool first = true;
  bool firstGrowth = true;
  std::string scaling;
  for (const Measured& measured : Modules()) {
    const std::string& set = measured.name;
    std::printf(
        "\nThe %s set: throughput at %zu MB (GB/s, and the ratio to memcpy of the same "
        "corpus)\n",
        set.c_str(), sizeMb);
    std::printf("%-14s", "command");
    for (const Corpus corpus : kCorpora) std::printf(" %20s", CorpusName(corpus));
    std::printf("\n");
    for (int command = -1; command < TEXTPLUG_COMMAND_COUNT; ++command) {
      const std::string what = command < 0 ? "memcpy" : TextplugCommands[command].name;
      std::printf("%-14s", what.c_str());
      for (const Corpus corpus : kCorpora) {
        const double ms = time(set, corpus, sizeMb, what);
        const double base = time(set, corpus, sizeMb, "memcpy");
        if (ms <= 0 || base <= 0) {
          std::printf(" %20s", "-");
          continue;
        }
        const double gbps = static_cast<double>(sizeMb << 20) / ms / 1e6;
        const double ratio = base / ms;
        std::printf("      %6.2f (%5.2fx)", gbps, ratio);
        if (command < 0) continue;
        char row[300];
        std::snprintf(row, sizeof row,
                      "%s    {\"set\": \"%s\", \"corpus\": \"%s\", \"command\": \"%s\", "
                      "\"gb_per_s\": %.4f, \"ratio_to_memcpy\": %.4f}",
                      first ? "" : ",\n", set.c_str(), CorpusName(corpus), what.c_str(), gbps,
                      ratio);
        json += row;
        first = false;
      }
      std::printf("\n");
    }
    // memcpy's own growth shows what the caches add: the smaller text and its result may fit in
    // them, the larger never do.
    std::printf("\nThe %s set: time at %zu MB over time at %zu MB (proportional is 8.00)\n",
                set.c_str(), sizeMb, smallMb);
    for (const Corpus corpus : {Corpus::Japanese, Corpus::Source}) {
      for (int command = -1; command < TEXTPLUG_COMMAND_COUNT; ++command) {
        const std::string what = command < 0 ? "memcpy" : TextplugCommands[command].name;
        const double big = time(set, corpus, sizeMb, what);
        const double small = time(set, corpus, smallMb, what);
        if (big <= 0 || small <= 0) continue;
        const double growth = big / small;
        std::printf("  %-10s %-14s %5.2f\n", CorpusName(corpus), what.c_str(), growth);
        char row[240];
        std::snprintf(row, sizeof row,
                      "%s    {\"set\": \"%s\", \"corpus\": \"%s\", \"command\": \"%s\", "
                      "\"growth\": %.4f}",
                      firstGrowth ? "" : ",\n", set.c_str(), CorpusName(corpus), what.c_str(),
                      growth);
        scaling += row;
        firstGrowth = false;
      }
    }
  }
  json += "\n  ],\n  \"scaling\": [\n" + scaling;
  json += "\n  ]\n}\n";
  std::ofstream(jsonPath) << json;
  std::printf("\nSummary written to %s\n", jsonPath.c_str());
  return 0;
}

// Throughput of every command through _GetClipData, beside memcpy of the same bytes, with each
// kernel set this processor runs, through the module built to run that set only; and of the
// host's UTF-8 mode on the Japanese and source texts in UTF-8, beside the module on the same
// texts in code page 932, and of its masked path's conversions with each of their sets.
//
//   textplug_bench [--size-mb=64] [--json=FILE] [--module=NAME=PATH]... [--conversions=SET,...]
//                  [google benchmark flags]
//   textplug_bench --write-corpus=NAME --size-mb=N FILE    writes one corpus to FILE
//
// Prints Google Benchmark's own rows, then a summary for each set: each command's bytes per
// second and its ratio to memcpy on each corpus, and how its time grows from 8 MB to 64 MB; then
// UTF-8 mode's bytes per second and its speed against code page 932 mode on the same text, and
// the UTF-8 check's bytes per second; then the masked path's conversions alone with each of their
// sets (`--benchmark_filter=masked/` runs only those), and the host's line ends with each of theirs
// (`line-ends/`).
// `--module` measures another module too, by the name given, for instance an earlier build's.
// `--conversions=plain,avx2-no-pdep,avx2,avx512` runs UTF-8 mode's commands that take the stand-ins
// with each set of the conversions named that this processor runs, not only the fastest, and prints
// them side by side.
// `--benchmark_filter='avx512/(japanese|source)'`, with the set this processor runs by default,
// runs only what UTF-8 mode's table needs.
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
#include <tuple>
#include <utility>
#include <vector>

#include "bench/corpus.h"
#include "host/bytes.h"
#include "host/line_ends.h"
#include "host/module.h"
#include "host/pipeline.h"
#include "host/utf8.h"
#include "host/utf8_check.h"
#include "host/utf8_mask.h"
#include "plugin/textplug.h"
#include "text/kernel_set.h"

namespace textplug::bench {
namespace {

constexpr Corpus kCorpora[] = {Corpus::Japanese, Corpus::Source,    Corpus::OneLine,
                               Corpus::Tabs,     Corpus::LeadBytes, Corpus::LineEnds};
// The corpora that UTF-8 mode runs on too: the documents a user has.
constexpr Corpus kUtf8Corpora[] = {Corpus::Japanese, Corpus::Source};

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

// A corpus as a Linux user has the same text: in UTF-8, each CR LF an LF. Made once; the host
// lends the byte after each piece to a NUL while it runs, so the text is not const.
std::string& Utf8Text(Corpus corpus, std::size_t size) {
  static std::map<std::pair<int, std::size_t>, std::string> cache;
  std::string& text = cache[{static_cast<int>(corpus), size}];
  if (!text.empty()) return text;
  const host::Bytes utf8 = host::Cp932ToUtf8(Texts(corpus, size)[0]);
  const std::string_view from = utf8.view();
  text.reserve(from.size());
  for (std::size_t at = 0; at < from.size();) {
    const std::size_t crLf = std::min(from.find("\r\n", at), from.size());
    text.append(from.substr(at, crLf - at));
    if (crLf == from.size()) break;
    text += '\n';
    at = crLf + 2;
  }
  return text;
}

// UTF-8 mode as the host runs it, through its own TextStream: the text in pieces of about a
// megabyte, each ending at a line end, as the host reads them; each piece to the module's bytes
// (each LF a CR LF), the command, and back to UTF-8; and each piece's result appended to the
// whole text's, as the host writes it out. False when memory is short or a result does not
// match its text.
bool RunUtf8Pass(const host::Module& module, int command, std::string& text, host::Bytes& out) {
  out.Resize(0);
  host::TextStream stream(
      module, {command}, host::TextOptions{},
      [&out](std::string_view piece, std::string&) { return out.Append(piece); });
  const std::size_t pieceSize = host::TextOptions{}.pieceSize;
  std::string error;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', std::min(at + pieceSize, text.size()) - 1);
    const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    if (!stream.Feed(text.data() + at, end - at, end == text.size(), error)) return false;
    at = end;
  }
  return true;
}

void RunUtf8Mode(benchmark::State& state, std::size_t module, Corpus corpus, std::size_t size,
                 int command, host::ConversionSet conversions) {
  const host::Module& measured = *Modules()[module].module;
  // The runs of every benchmark take turns, so each sets its own conversions first.
  host::ForceConversionSet(conversions);
  std::string& text = Utf8Text(corpus, size);
  // The whole result's block outlives a benchmark's runs, so that a pass does not pay for the
  // system's providing its pages; one pass untimed before a command's first runs on a text lets
  // it grow to what that needs.
  static host::Bytes out;
  static std::map<std::pair<int, int>, bool> grown;
  if (!std::exchange(grown[{static_cast<int>(corpus), command}], true) &&
      !RunUtf8Pass(measured, command, text, out)) {
    state.SkipWithError("not enough memory, or a result that does not match the text");
    return;
  }
  for (auto _ : state) {
    if (!RunUtf8Pass(measured, command, text, out)) {
      state.SkipWithError("not enough memory, or a result that does not match the text");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The pieces of a corpus's UTF-8 text as the host reads them, and the module's result on each
// masked, its line ends set back to LF; made once for each command.
// `text` cut into the pieces that the host gives the module one at a time.
std::vector<std::string_view> HostPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  const std::size_t pieceSize = host::TextOptions{}.pieceSize;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', std::min(at + pieceSize, text.size()) - 1);
    const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

struct MaskedPieces {
  std::vector<std::string_view> pieces;
  std::vector<std::string> results;
};

const MaskedPieces& MaskedResults(Corpus corpus, std::size_t size, int command) {
  static std::map<std::tuple<int, std::size_t, int>, MaskedPieces> cache;
  MaskedPieces& made = cache[{static_cast<int>(corpus), size, command}];
  if (!made.pieces.empty()) return made;
  made.pieces = HostPieces(Utf8Text(corpus, size));
  for (const std::string_view piece : made.pieces) {
    host::Bytes given;
    host::Bytes result;
    if (!host::MaskForModuleWith(host::MaskSet::Portable, piece, true, given) ||
        !result.Reserve(MaxResultSize(command, given.size()))) {
      std::abort();
    }
    Modules()[0].module->getClipData(command, result.data(), given.c_str());
    result.AdoptWrittenText();
    std::string& lines = made.results.emplace_back();
    const std::string_view view = result.view();
    for (std::size_t i = 0; i < view.size(); ++i) {
      if (!(view[i] == '\r' && i + 1 < view.size() && view[i + 1] == '\n')) lines += view[i];
    }
  }
  return made;
}

// What the masked path's table measures besides the commands: the masking alone, and blank
// deletion straight on the text, which spares the masking, the module and the way back.
constexpr int kMaskingAlone = -1;
constexpr int kStraightBlanks = -2;

// The masked path's conversions alone with `set` (host/utf8_mask.h), the module's time left out:
// each piece masked for the module, and the module's result on it taken back to UTF-8; or the
// masking alone, or blanks deleted straight.
void RunMaskedPath(benchmark::State& state, host::MaskSet set, Corpus corpus, std::size_t size,
                   int command) {
  const MaskedPieces& made = MaskedResults(corpus, size, std::max(command, 0));
  static host::Bytes given;
  static host::Bytes out;
  for (auto _ : state) {
    for (std::size_t i = 0; i < made.pieces.size(); ++i) {
      given.Resize(0);
      out.Resize(0);
      bool joins = true;
      const bool done =
          command == kStraightBlanks
              ? host::DeleteBlanksInUtf8With(set, made.pieces[i], out)
              : host::MaskForModuleWith(set, made.pieces[i], true, given, &joins) &&
                    (command < 0 ||
                     host::UnmaskFromModuleWith(set, made.results[i], made.pieces[i], out, joins));
      if (!done) {
        state.SkipWithError("not enough memory, or a result that does not match the text");
        return;
      }
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(Utf8Text(corpus, size).size()));
}

// The host's passes over line ends that the benchmark times: LF to CR LF for the module, CR LF
// back to LF, and squeezing a piece of LF lines without the module.
enum class LineEndPass { LfToCrLf, CrLfToLf, SqueezeLf };
constexpr LineEndPass kLineEndPasses[] = {LineEndPass::LfToCrLf, LineEndPass::CrLfToLf,
                                          LineEndPass::SqueezeLf};

const char* LineEndPassName(LineEndPass pass) {
  return pass == LineEndPass::LfToCrLf   ? "lf-to-crlf"
         : pass == LineEndPass::CrLfToLf ? "crlf-to-lf"
                                         : "squeeze-lf";
}

// The host's line ends with `set` (host/line_ends.h): each piece of the UTF-8 corpus, whose lines
// end with LF, made CR LF for the module, the same pieces with CR LF made LF again, or each piece
// squeezed.
void RunLineEnds(benchmark::State& state, host::LineEndSet set, Corpus corpus, std::size_t size,
                 LineEndPass pass) {
  const std::string& text = Utf8Text(corpus, size);
  static std::map<std::pair<int, std::size_t>, std::vector<std::string>> crLfPieces;
  std::vector<std::string>& crLf = crLfPieces[{static_cast<int>(corpus), size}];
  const host::LineEndKernels& kernels = host::LineEndKernelsOf(set);
  const std::vector<std::string_view> pieces = HostPieces(text);
  if (crLf.empty()) {
    for (const std::string_view piece : pieces) {
      std::string& made = crLf.emplace_back(2 * piece.size(), '\0');
      made.resize(kernels.lfToCrLf(piece, made.data()));
    }
  }
  static std::vector<char> out;
  out.resize(2 * host::TextOptions{}.pieceSize + (1 << 16));
  for (auto _ : state) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (out.size() < 2 * pieces[i].size()) out.resize(2 * pieces[i].size());
      benchmark::DoNotOptimize(
          pass == LineEndPass::LfToCrLf   ? kernels.lfToCrLf(pieces[i], out.data())
          : pass == LineEndPass::CrLfToLf ? kernels.crLfToLf(crLf[i], out.data())
                                          : kernels.squeezeLfLines(pieces[i], out.data(), false));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The check that UTF-8 text is valid, which the host runs on every text before the commands.
void RunUtf8Check(benchmark::State& state, Corpus corpus, std::size_t size) {
  const std::string& text = Utf8Text(corpus, size);
  for (auto _ : state) benchmark::DoNotOptimize(host::FindInvalidUtf8(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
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

// The name of a corpus's UTF-8 form, in a benchmark's name, with the conversions' set where it
// is not the fastest.
std::string Utf8CorpusName(Corpus corpus,
                           host::ConversionSet conversions = host::FastestConversionSet()) {
  std::string name = std::string(CorpusName(corpus)) + "-utf8";
  if (conversions != host::FastestConversionSet()) {
    name += '-';
    name += host::ConversionSetName(conversions);
  }
  return name;
}

// UTF-8 mode with the set that this processor runs by default only: today a pass of it takes as
// long as twenty or more of the module's, and rows for every set would add half as much again
// to the run. With the fastest conversions every command, with each other set of `conversions`
// those that take the stand-ins. Registers its benchmarks and returns the set's name, or ""
// where that set is not run.
std::string RegisterUtf8Mode(std::size_t sizeMb,
                             const std::vector<host::ConversionSet>& conversions) {
  std::string set(KernelSetName(ChosenKernelSet()));
  std::size_t module = 0;
  while (module < Modules().size() && Modules()[module].name != set) ++module;
  if (module == Modules().size()) return "";
  for (const Corpus corpus : kUtf8Corpora) {
    for (const host::ConversionSet conversion : conversions) {
      const bool fastest = conversion == host::FastestConversionSet();
      for (int command = 0; command < TEXTPLUG_COMMAND_COUNT; ++command) {
        if (!fastest && host::OnlyDeletes({command})) continue;
        benchmark::RegisterBenchmark(
            Name(set, Utf8CorpusName(corpus, conversion), sizeMb, TextplugCommands[command].name)
                .c_str(),
            RunUtf8Mode, module, corpus, sizeMb << 20, command, conversion)
            ->Unit(benchmark::kMillisecond)
            ->ReportAggregatesOnly(true);
      }
    }
    // Under the set's name too, for a filter by it, though the check chooses its own vectors.
    benchmark::RegisterBenchmark(Name(set, Utf8CorpusName(corpus), sizeMb, "check").c_str(),
                                 RunUtf8Check, corpus, sizeMb << 20)
        ->Unit(benchmark::kMillisecond)
        ->ReportAggregatesOnly(true);
  }
  return set;
}

// The commands that take UTF-8 masked, the masking alone before them, and blank deletion
// straight after them.
std::vector<int> MaskedCommands() {
  std::vector<int> commands = {kMaskingAlone};
  for (int command = 0; command < TEXTPLUG_COMMAND_COUNT; ++command) {
    if (host::OnlyDeletes({command})) commands.push_back(command);
  }
  commands.push_back(kStraightBlanks);
  return commands;
}

// What a masked path's row measures: "mask" for the masking alone, "blanks-straight" for blank
// deletion on the text itself, else the command's name.
std::string MaskedRowName(int command) {
  return command == kMaskingAlone     ? "mask"
         : command == kStraightBlanks ? "blanks-straight"
                                      : TextplugCommands[command].name;
}

// A masked path's row, by its set, corpus and what it measures.
std::string MaskedName(host::MaskSet set, Corpus corpus, std::size_t sizeMb, int command) {
  return Name(std::string(host::MaskSetName(set)) + "-masked", Utf8CorpusName(corpus), sizeMb,
              MaskedRowName(command));
}

// The masked path's conversions with every set this processor runs.
void RegisterMaskedPath(std::size_t sizeMb) {
  if (Modules().empty()) return;  // no module to make the results
  for (const host::MaskSet set : host::kMaskSets) {
    if (!host::CanRun(set)) continue;
    for (const Corpus corpus : kUtf8Corpora) {
      for (const int command : MaskedCommands()) {
        const std::string name = MaskedName(set, corpus, sizeMb, command);
        benchmark::RegisterBenchmark(name.c_str(), RunMaskedPath, set, corpus, sizeMb << 20,
                                     command)
            ->Unit(benchmark::kMillisecond)
            ->ReportAggregatesOnly(true);
      }
    }
  }
}

// A row's cells: GB/s of each UTF-8 corpus for the benchmark that `nameOf` names, "-" where it
// did not run.
template <class NameOf>
std::string Utf8Cells(const std::map<std::string, double>& milliseconds, std::size_t sizeMb,
                      NameOf nameOf) {
  std::string row;
  for (const Corpus corpus : kUtf8Corpora) {
    const auto it = milliseconds.find(nameOf(corpus));
    const double bytes = static_cast<double>(Utf8Text(corpus, sizeMb << 20).size());
    char cell[16] = "          -";
    if (it != milliseconds.end() && it->second > 0) {
      std::snprintf(cell, sizeof cell, " %10.2f", bytes / it->second / 1e6);
    }
    row += cell;
  }
  return row;
}

// Prints the masked path's GB/s for each set, corpus and command, where they ran.
void PrintMaskedPath(const std::map<std::string, double>& milliseconds, std::size_t sizeMb) {
  std::printf(
      "\nThe masked path's conversions, the module left out: GB/s of the text in UTF-8 (mask: "
      "the masking alone; a command: the masking and the way back from its result; "
      "blanks-straight: blank deletion on the text itself, as the host runs it in parts)\n");
  std::printf("%-14s %-16s", "set", "what");
  for (const Corpus corpus : kUtf8Corpora) std::printf(" %10s", CorpusName(corpus));
  std::printf("\n");
  for (const host::MaskSet set : host::kMaskSets) {
    for (const int command : MaskedCommands()) {
      const std::string row = Utf8Cells(milliseconds, sizeMb, [&](Corpus corpus) {
        return MaskedName(set, corpus, sizeMb, command);
      });
      if (row.find_first_not_of(" -") == std::string::npos) continue;
      std::printf("%-14s %-16s%s\n", host::MaskSetName(set).data(), MaskedRowName(command).c_str(),
                  row.c_str());
    }
  }
}

std::string LineEndsName(host::LineEndSet set, Corpus corpus, std::size_t sizeMb,
                         LineEndPass pass) {
  return Name(std::string(host::LineEndSetName(set)) + "-line-ends", Utf8CorpusName(corpus), sizeMb,
              LineEndPassName(pass));
}

// The host's line ends with every set this processor runs.
void RegisterLineEnds(std::size_t sizeMb) {
  for (const host::LineEndSet set : host::kLineEndSets) {
    if (!host::CanRun(set)) continue;
    for (const Corpus corpus : kUtf8Corpora) {
      for (const LineEndPass pass : kLineEndPasses) {
        benchmark::RegisterBenchmark(LineEndsName(set, corpus, sizeMb, pass).c_str(), RunLineEnds,
                                     set, corpus, sizeMb << 20, pass)
            ->Unit(benchmark::kMillisecond)
            ->ReportAggregatesOnly(true);
      }
    }
  }
}

// Prints the host's line ends' GB/s for each set and corpus, where they ran.
void PrintLineEnds(const std::map<std::string, double>& milliseconds, std::size_t sizeMb) {
  std::printf(
      "\nThe host's line ends, piece by piece: GB/s of the text in UTF-8 with LF (squeeze-lf: "
      "squeezing a piece of LF lines without the module)\n");
  std::printf("%-14s %-11s", "set", "what");
  for (const Corpus corpus : kUtf8Corpora) std::printf(" %10s", CorpusName(corpus));
  std::printf("\n");
  for (const host::LineEndSet set : host::kLineEndSets) {
    for (const LineEndPass pass : kLineEndPasses) {
      const std::string row = Utf8Cells(milliseconds, sizeMb, [&](Corpus corpus) {
        return LineEndsName(set, corpus, sizeMb, pass);
      });
      if (row.find_first_not_of(" -") == std::string::npos) continue;
      std::printf("%-14s %-11s%s\n", host::LineEndSetName(set).data(), LineEndPassName(pass),
                  row.c_str());
    }
  }
}

// Prints UTF-8 mode's table beside code page 932 mode on the same text, from the mean times by
// name, and returns its rows for the JSON summary. The ratio of the two modes' times is that of
// their speeds in characters, whatever the bytes each encoding takes.
std::string PrintUtf8Mode(const std::map<std::string, double>& milliseconds, const std::string& set,
                          std::size_t sizeMb) {
  if (set.empty()) return "";
  const auto time = [&](const std::string& corpus, const std::string& what) {
    const auto it = milliseconds.find(Name(set, corpus, sizeMb, what));
    return it == milliseconds.end() ? 0.0 : it->second;
  };
  std::printf(
      "\nUTF-8 mode with the %s set: GB/s of the text in UTF-8, and the speed against code "
      "page 932 mode on the same text (its time in cp932 mode over its time in UTF-8 mode)\n",
      set.c_str());
  std::printf("%-14s", "command");
  for (const Corpus corpus : kUtf8Corpora) {
    const std::string heading =
        std::string(CorpusName(corpus)) + ", " +
        std::to_string((Utf8Text(corpus, sizeMb << 20).size() + (1 << 19)) >> 20) + " MB";
    std::printf(" %20s", heading.c_str());
  }
  std::printf("\n");
  std::string json;
  for (int command = 0; command < TEXTPLUG_COMMAND_COUNT; ++command) {
    const std::string what = TextplugCommands[command].name;
    std::printf("%-14s", what.c_str());
    for (const Corpus corpus : kUtf8Corpora) {
      const double ms = time(Utf8CorpusName(corpus), what);
      const double cp932 = time(CorpusName(corpus), what);
      if (ms <= 0 || cp932 <= 0) {
        std::printf(" %20s", "-");
        continue;
      }
      const double gbps = static_cast<double>(Utf8Text(corpus, sizeMb << 20).size()) / ms / 1e6;
      std::printf("      %6.2f (%5.2fx)", gbps, cp932 / ms);
      char row[300];
      std::snprintf(row, sizeof row,
                    "%s    {\"set\": \"%s\", \"corpus\": \"%s\", \"command\": \"%s\", "
                    "\"gb_per_s\": %.4f, \"ratio_to_cp932\": %.4f}",
                    json.empty() ? "" : ",\n", set.c_str(), CorpusName(corpus), what.c_str(), gbps,
                    cp932 / ms);
      json += row;
    }
    std::printf("\n");
  }
  // The check of the text, which the host runs before the commands, alone: GB/s only.
  std::string check = "(the check)   ";
  for (const Corpus corpus : kUtf8Corpora) {
    const double ms = time(Utf8CorpusName(corpus), "check");
    char cell[40] = "                    -";
    if (ms > 0) {
      std::snprintf(cell, sizeof cell, "      %6.2f         ",
                    static_cast<double>(Utf8Text(corpus, sizeMb << 20).size()) / ms / 1e6);
    }
    check += cell;
  }
  check.erase(check.find_last_not_of(' ') + 1);
  std::printf("%s\n", check.c_str());
  return json;
}

// Prints the commands that take the stand-ins with each set of `conversions` side by side, GB/s
// of the text in UTF-8, a table for each corpus, and returns their rows for the JSON summary.
std::string PrintConversionSets(const std::map<std::string, double>& milliseconds,
                                const std::string& set, std::size_t sizeMb,
                                const std::vector<host::ConversionSet>& conversions) {
  if (set.empty() || conversions.size() < 2) return "";
  std::printf(
      "\nUTF-8 mode with the %s set and each set of the conversions to the stand-ins and back: "
      "GB/s of the text in UTF-8\n",
      set.c_str());
  std::string json;
  for (const Corpus corpus : kUtf8Corpora) {
    const std::size_t bytes = Utf8Text(corpus, sizeMb << 20).size();
    const std::string heading =
        std::string(CorpusName(corpus)) + ", " + std::to_string((bytes + (1 << 19)) >> 20) + " MB";
    std::printf("%-16s", heading.c_str());
    for (const host::ConversionSet conversion : conversions) {
      std::printf(" %13s", std::string(host::ConversionSetName(conversion)).c_str());
    }
    std::printf("\n");
    for (int command = 0; command < TEXTPLUG_COMMAND_COUNT; ++command) {
      if (host::OnlyDeletes({command})) continue;
      const std::string what = TextplugCommands[command].name;
      std::printf("%-16s", what.c_str());
      for (const host::ConversionSet conversion : conversions) {
        const auto it =
            milliseconds.find(Name(set, Utf8CorpusName(corpus, conversion), sizeMb, what));
        if (it == milliseconds.end() || it->second <= 0) {
          std::printf(" %13s", "-");
          continue;
        }
        const double gbps = static_cast<double>(bytes) / it->second / 1e6;
        std::printf(" %13.2f", gbps);
        char row[300];
        std::snprintf(row, sizeof row,
                      "%s    {\"set\": \"%s\", \"conversions\": \"%s\", \"corpus\": \"%s\", "
                      "\"command\": \"%s\", \"gb_per_s\": %.4f}",
                      json.empty() ? "" : ",\n", set.c_str(),
                      std::string(host::ConversionSetName(conversion)).c_str(), CorpusName(corpus),
                      what.c_str(), gbps);
        json += row;
      }
      std::printf("\n");
    }
  }
  return json;
}

// The sets of the conversions named in `list` (SET,...) that this processor runs, and the
// fastest always, in the order of kConversionSets.
std::vector<host::ConversionSet> ConversionSetsNamed(const std::string& list) {
  const std::string named = "," + list + ",";
  std::vector<host::ConversionSet> sets;
  for (const host::ConversionSet set : host::kConversionSets) {
    const std::string name(host::ConversionSetName(set));
    const bool asked = named.find("," + name + ",") != std::string::npos;
    if (!host::CanRun(set)) {
      if (asked) std::printf("The %s conversions: not run, this processor cannot\n", name.c_str());
      continue;
    }
    if (asked || set == host::FastestConversionSet()) sets.push_back(set);
  }
  return sets;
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
  std::vector<textplug::host::ConversionSet> conversions = {textplug::host::FastestConversionSet()};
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
    } else if (std::strncmp(argv[i], "--conversions=", 14) == 0) {
      conversions = ConversionSetsNamed(argv[i] + 14);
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
  const std::string utf8Set = RegisterUtf8Mode(sizeMb, conversions);
  RegisterMaskedPath(sizeMb);
  RegisterLineEnds(sizeMb);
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
  json += "\n  ],\n  \"utf8\": [\n";
  json += PrintUtf8Mode(reporter.milliseconds, utf8Set, sizeMb);
  json += "\n  ],\n  \"utf8_conversions\": [\n";
  json += PrintConversionSets(reporter.milliseconds, utf8Set, sizeMb, conversions);
  PrintMaskedPath(reporter.milliseconds, sizeMb);
  PrintLineEnds(reporter.milliseconds, sizeMb);
  json += "\n  ]\n}\n";
  std::ofstream(jsonPath) << json;
  std::printf("\nSummary written to %s\n", jsonPath.c_str());
  return 0;
}

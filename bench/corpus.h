// Deterministic corpora for the benchmark: the same bytes on every run and every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace textplug::bench {

enum class Corpus { Japanese, Source, OneLine, Tabs, LeadBytes, LineEnds };

const char* CorpusName(Corpus corpus);

// About `size` bytes of the corpus, cut at a line end where it has lines.
std::string MakeCorpus(Corpus corpus, std::size_t size);

}  // namespace textplug::bench

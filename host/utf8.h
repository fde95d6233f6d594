// UTF-8 text through a code page 932 module without loss.
//
// Every command only removes, inserts or rewrites white space and line ends, and leaves every
// other character in the order it came in. So the module is handed a stand-in of the right width
// for each character, and the result takes each non-white character from the original text
// again: characters that code page 932 lacks, or would turn into another one, come back as the
// user wrote them.
#pragma once

#include <cstddef>
#include <string_view>

#include "host/bytes.h"

namespace textplug::host {

// Converts valid UTF-8 to the module's bytes, turning each LF into CR LF when `lfToCrLf`; each
// character (host/clusters.h) goes as one. Returns false when memory is short. `joins`, when
// given, tells whether the text holds a code point that can join its neighbours.
bool EncodeForModule(std::string_view utf8, bool lfToCrLf, Bytes& out, bool* joins = nullptr);

// Converts the module's result back to UTF-8, taking every non-white character from `original`
// in order. False when the two disagree, which a well-behaved module never causes. Without
// `used` the result must take every character of `original`; with it, the result may take only
// the first ones (what folding keeps for the next piece), and `used` tells how many bytes of
// `original` it took. `joins` false says that no code point of `original` can join another, as
// EncodeForModule found, and spares the look for one.
//
// `given`, when known, holds the bytes EncodeForModule gave the module for `original` from its
// byte `given->from` on: where the result goes on with those very bytes, the original's
// characters for them are taken a stretch at a time.
struct GivenText {
  std::string_view bytes;
  std::size_t from = 0;
  bool lfToCrLf = false;
};
bool DecodeFromModule(std::string_view result, std::string_view original, Bytes& out,
                      std::size_t* used = nullptr, bool joins = true,
                      const GivenText* given = nullptr);

// Makes room in `out` for what DecodeFromModule writes there from `result` and `original`: false
// when memory is short. With the room made, DecodeFromModule fails only where the two disagree.
bool ReserveDecoded(Bytes& out, std::string_view result, std::string_view original);

// The ways to run the two conversions above, which take the fastest that the processor can run.
enum class ConversionSet {
  Plain,       // SSE2, which every x86-64 processor has, or plain C++ elsewhere
  Avx2NoPdep,  // AVX2 with BMI1 and POPCNT: eight characters at a time
  Avx2,        // the same with BMI2's pdep, where it is quick (not on AMD before Zen 3)
  Avx512,      // AVX-512 F, BW, VL, VBMI and VBMI2: sixteen characters at a time
};
inline constexpr ConversionSet kConversionSets[] = {ConversionSet::Plain, ConversionSet::Avx2NoPdep,
                                                    ConversionSet::Avx2, ConversionSet::Avx512};

constexpr std::string_view ConversionSetName(ConversionSet set) {
  switch (set) {
    case ConversionSet::Plain:
      return "plain";
    case ConversionSet::Avx2NoPdep:
      return "avx2-no-pdep";
    case ConversionSet::Avx2:
      return "avx2";
    case ConversionSet::Avx512:
      return "avx512";
  }
  return "?";
}

// Whether this build has `set` and this processor can run it; and the fastest such.
bool CanRun(ConversionSet set);
ConversionSet FastestConversionSet();

// Makes EncodeForModule and DecodeFromModule run with `set` from now on, in every thread; false,
// and nothing changed, when CanRun(set) is false. For the benchmark.
bool ForceConversionSet(ConversionSet set);

// The two with `set`, which must be one CanRun allows. For tests and fuzz targets.
bool EncodeForModuleWith(ConversionSet set, std::string_view utf8, bool lfToCrLf, Bytes& out,
                         bool* joins = nullptr);
bool DecodeFromModuleWith(ConversionSet set, std::string_view result, std::string_view original,
                          Bytes& out, std::size_t* used = nullptr, bool joins = true,
                          const GivenText* given = nullptr);

namespace reference {
// The same two conversions a cluster at a time, the clusters found in the whole text, which the
// ones above must match.
bool EncodeForModule(std::string_view utf8, bool lfToCrLf, Bytes& out);
bool DecodeFromModule(std::string_view result, std::string_view original, Bytes& out,
                      std::size_t* used = nullptr);
}  // namespace reference

// Code page 932 bytes as UTF-8, for showing captions.
Bytes Cp932ToUtf8(std::string_view cp932);

}  // namespace textplug::host

// The kernel sets that the commands' loops can run with, and which of them runs. A command runs
// with the fastest set this processor has, unless a test, a fuzz target or the benchmark has
// asked for another: ForceKernelSet is no export of the module, so no host can reach it.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace textplug {

enum class KernelSet {
  Sse2,    // SSE2 where the build has it (every x86-64 processor), plain code otherwise
  Avx512,  // AVX-512 BW, VBMI and VBMI2, with BMI1 and BMI2
};

inline constexpr std::array<KernelSet, 2> kKernelSets = {KernelSet::Sse2, KernelSet::Avx512};

constexpr std::string_view KernelSetName(KernelSet set) {
  switch (set) {
    case KernelSet::Sse2:
      return "sse2";
    case KernelSet::Avx512:
      return "avx512";
  }
  return "?";
}

std::optional<KernelSet> KernelSetNamed(std::string_view name);

// Whether this build has the set and this processor can run it.
bool CanRun(KernelSet set);

// The set that commands run with now.
KernelSet ChosenKernelSet();

// Runs every command with `set` from now on; false, and nothing changed, when CanRun(set) is
// false. For tests, fuzz targets and the benchmark.
bool ForceKernelSet(KernelSet set);

}  // namespace textplug

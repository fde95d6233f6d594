// The kernel sets that the commands' loops can run with, and which of them runs. A command runs
// with the fastest set this processor has, unless a test, a fuzz target or the benchmark has
// asked for another: ForceKernelSet is no export of the module, so no host can reach it.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace textplug {

enum class KernelSet {
  Plain,   // plain code, for a 32-bit x86 processor without SSE2 (on x86-64 it is the SSE2 set)
  Sse2,    // SSE2 (every x86-64 processor)
  Avx2,    // AVX2 with BMI1 and BMI2 (the x86-64-v3 level)
  Avx512,  // AVX-512 BW, VBMI and VBMI2, with BMI1 and BMI2
};

inline constexpr std::array<KernelSet, 4> kKernelSets = {KernelSet::Plain, KernelSet::Sse2,
                                                         KernelSet::Avx2, KernelSet::Avx512};

constexpr std::string_view KernelSetName(KernelSet set) {
  switch (set) {
    case KernelSet::Plain:
      return "plain";
    case KernelSet::Sse2:
      return "sse2";
    case KernelSet::Avx2:
      return "avx2";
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

// Makes the AVX2 set do without pdep and pext from now on, as it does on a processor where they
// are slow, or lets it choose again by the processor. For tests and fuzz targets.
void AvoidBitDeposit(bool avoid);

}  // namespace textplug

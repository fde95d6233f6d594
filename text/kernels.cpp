#include <atomic>

#include "text/kernel_set.h"
#include "text/kernels.h"

namespace textplug {

#if defined(TEXTPLUG_HAVE_AVX512)
bool HasAvx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
  }();
  return has;
}
#endif

namespace {

KernelSet FastestKernelSet() {
#if defined(TEXTPLUG_HAVE_AVX512)
  if (HasAvx512()) return KernelSet::Avx512;
#endif
  return KernelSet::Sse2;
}

// The set asked for, or -1 for the fastest. Read once per command, so a relaxed load is enough:
// a set is forced before the commands it is meant for run.
std::atomic<int> forced{-1};

}  // namespace

std::optional<KernelSet> KernelSetNamed(std::string_view name) {
  for (const KernelSet set : kKernelSets) {
    if (KernelSetName(set) == name) return set;
  }
  return std::nullopt;
}

bool CanRun(KernelSet set) {
  switch (set) {
    case KernelSet::Sse2:
      return true;
    case KernelSet::Avx512:
#if defined(TEXTPLUG_HAVE_AVX512)
      return HasAvx512();
#else
      return false;
#endif
  }
  return false;
}

KernelSet ChosenKernelSet() {
  static const KernelSet fastest = FastestKernelSet();
  const int set = forced.load(std::memory_order_relaxed);
  return set < 0 ? fastest : static_cast<KernelSet>(set);
}

bool ForceKernelSet(KernelSet set) {
  if (!CanRun(set)) return false;
  forced.store(static_cast<int>(set), std::memory_order_relaxed);
  return true;
}

}  // namespace textplug

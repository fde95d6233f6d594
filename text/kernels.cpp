#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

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

// The set asked for, or -1 for the fastest. Read once per command, so a relaxed load is enough:
// a set is forced before the commands it is meant for run.
std::atomic<int> forced{-1};
std::atomic<bool> avoidBitDeposit{false};

}  // namespace

#if defined(TEXTPLUG_HAVE_AVX2)
bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  }();
  return has;
}

// AMD's processors before family 0x19 (Zen 3) run pdep and pext in microcode.
bool HasQuickBitDeposit() {
  static const bool quick = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_is("amd")) return true;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const unsigned base = eax >> 8 & 0xF;
    const unsigned family = base == 0xF ? base + (eax >> 20 & 0xFF) : base;
    return family >= 0x19;
  }();
  return quick && !avoidBitDeposit.load(std::memory_order_relaxed);
}
#endif

void AvoidBitDeposit(bool avoid) { avoidBitDeposit.store(avoid, std::memory_order_relaxed); }

namespace {

KernelSet FastestKernelSet() {
  for (const KernelSet set : {KernelSet::Avx512, KernelSet::Avx2, KernelSet::Sse2}) {
    if (CanRun(set)) return set;
  }
  return KernelSet::Plain;
}

}  // namespace

std::optional<KernelSet> KernelSetNamed(std::string_view name) {
  for (const KernelSet set : kKernelSets) {
    if (KernelSetName(set) == name) return set;
  }
  return std::nullopt;
}

bool CanRun(KernelSet set) {
  switch (set) {
    case KernelSet::Plain:
      // On x86-64 the plain set is the SSE2 set, which runs by that name.
#if defined(__i386__) && !defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case KernelSet::Sse2:
#if defined(__i386__) && !defined(__SSE2__)
      __builtin_cpu_init();
      return __builtin_cpu_supports("sse2");
#else
      return true;
#endif
    case KernelSet::Avx2:
#if defined(TEXTPLUG_HAVE_AVX2)
      return HasAvx2();
#else
      return false;
#endif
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

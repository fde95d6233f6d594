// Built into the modules that run every command with one kernel set (cmake/KernelSets.cmake). A
// test loads such a module only where the processor can run its set (CanRun), so the set is
// always taken.
#include "text/kernel_set.h"

namespace {

const bool forced = [] {
  const auto set = textplug::KernelSetNamed(TEXTPLUG_FORCED_KERNEL_SET);
  return set && textplug::ForceKernelSet(*set);
}();

}  // namespace

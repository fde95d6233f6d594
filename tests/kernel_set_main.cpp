// The test program's entry: `--kernel-set=NAME` runs every test with that kernel set, both the
// commands called in this process and those of the module that the tests load. Where this
// processor cannot run the set, every test is skipped. `--avoid-bit-deposit` makes the commands
// called in this process run the AVX2 set without pdep and pext, as slow processors get it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "tests/module_fixture.h"
#include "text/kernel_set.h"

namespace {

class UnavailableKernelSet : public ::testing::Environment {
 public:
  explicit UnavailableKernelSet(std::string name) : name_(std::move(name)) {}
  void SetUp() override { GTEST_SKIP() << "this processor cannot run the " << name_ << " set"; }

 private:
  std::string name_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  constexpr std::string_view kFlag = "--kernel-set=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--avoid-bit-deposit") textplug::AvoidBitDeposit(true);
    if (arg.substr(0, kFlag.size()) != kFlag) continue;
    const std::string name(arg.substr(kFlag.size()));
    const auto set = textplug::KernelSetNamed(name);
    if (!set) {
      std::fprintf(stderr, "unknown kernel set '%s'\n", name.c_str());
      return 2;
    }
    if (textplug::ForceKernelSet(*set)) {
      textplug::testing::UseModule(TEXTPLUG_MODULE_DIR "/libtextplug_" + name + ".so");
    } else {
      ::testing::AddGlobalTestEnvironment(new UnavailableKernelSet(name));
    }
  }
  return RUN_ALL_TESTS();
}

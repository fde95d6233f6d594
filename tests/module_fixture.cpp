#include "tests/module_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "tests/guarded_buffer.h"

namespace textplug::testing {

namespace {

std::string& ModulePath() {
  static std::string path = TEXTPLUG_MODULE;
  return path;
}

}  // namespace

void UseModule(std::string path) { ModulePath() = std::move(path); }

const host::Module& LoadedModule() {
  static const host::Module* module = [] {
    auto* m = new host::Module;
    std::string error;
    if (!m->Load(ModulePath(), error)) {
      std::fprintf(stderr, "%s: %s\n", ModulePath().c_str(), error.c_str());
      std::abort();
    }
    return m;
  }();
  return *module;
}

std::string RunCommand(int index, const std::string& input) {
  const GuardedBuffer in = GuardedBuffer::Holding(input);
  GuardedBuffer result(MaxResultSize(index, input.size()));
  std::memset(result.data(), 0x55, result.size());  // no NUL until the command writes one
  EXPECT_EQ(LoadedModule().getClipData(index, result.data(), in.data()), 0);
  const void* nul = std::memchr(result.data(), '\0', result.size());
  EXPECT_NE(nul, nullptr) << "result not NUL-terminated within MaxResultSize";
  EXPECT_EQ(std::memcmp(in.data(), input.c_str(), input.size() + 1), 0) << "input changed";
  if (nul == nullptr) return {};
  return std::string(result.data(),
                     static_cast<std::size_t>(static_cast<const char*>(nul) - result.data()));
}

}  // namespace textplug::testing

/*
 * Loads the module under test on first use, keeps it for the whole process and runs its commands
 * between guarded buffers. The path is read once, inside a static initializer, so setting it after
 * that load changes nothing.
 */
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
    // Never deleted, so the reference stays valid while other statics are destroyed.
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
  const host::Module& module = LoadedModule();
  const GuardedRun run = RunGuarded(
      [&](char* result, const char* text) { return module.getClipData(index, result, text); },
      input, MaxResultSize(index, input.size()));
  EXPECT_EQ(run.returned, 0);
  EXPECT_TRUE(run.terminated) << "result not NUL-terminated within MaxResultSize";
  EXPECT_TRUE(run.inputKept) << "input changed";
  // The expectations above record a failure and carry on, so an unterminated result is swapped for
  // an empty string.
  return run.terminated ? run.result : std::string();
}

}  // namespace textplug::testing

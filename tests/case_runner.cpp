// Runs the whole table of cases against a module in one process, as a host would: used for the
// Windows DLLs in a Windows runtime, where each process start is slow, and on Linux alike.
//
//   case_runner MODULE CASES [--single-byte-code-page] [--kernel-set=NAME]
//
// Prints each failure and a closing count; exits 0 only when every case passed. With a kernel
// set, for a module built to run that set only, it exits 77 (skipped) on a processor that cannot
// run the set.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/module.h"
#include "tests/case_file.h"
#include "tests/guarded_buffer.h"
#include "text/kernel_set.h"

namespace {

// The tally of a run, printing each failure as it comes.
struct Tally {
  int passed = 0;
  int failed = 0;

  void Check(bool ok, const std::string& what, const std::string& got,
             const std::string& expected) {
    if (ok) {
      ++passed;
      return;
    }
    ++failed;
    std::printf("FAILED %s\n  got      \"%s\"\n  expected \"%s\"\n", what.c_str(),
                textplug::cases::Printable(got).c_str(),
                textplug::cases::Printable(expected).c_str());
  }
};

// The options after MODULE and CASES; false with the exit status in `status` when the run ends
// here.
bool ReadOptions(int argc, char** argv, bool& singleByte, int& status) {
  constexpr std::string_view kSetFlag = "--kernel-set=";
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--single-byte-code-page") {
      singleByte = true;
      continue;
    }
    if (arg.substr(0, kSetFlag.size()) != kSetFlag) {
      std::fprintf(stderr, "unknown option: %s\n", argv[i]);
      status = 2;
      return false;
    }
    const auto set = textplug::KernelSetNamed(arg.substr(kSetFlag.size()));
    if (!set) {
      std::fprintf(stderr, "unknown kernel set: %s\n", argv[i]);
      status = 2;
      return false;
    }
    if (!textplug::CanRun(*set)) {
      std::printf("skipped: this processor cannot run the %s set\n", argv[i] + kSetFlag.size());
      status = 77;
      return false;
    }
  }
  return true;
}

void CheckCaptions(const textplug::host::Module& module, const textplug::cases::CaseFile& file,
                   Tally& tally) {
  for (std::size_t index = 0; index < file.captions.size(); ++index) {
    char caption[TEXTPLUG_CAPTION_SIZE] = {};
    std::int32_t flags = 0;
    const auto returned = module.getMenuData(static_cast<std::int32_t>(index), caption, &flags);
    tally.Check(returned == 0 && flags == 3 && file.captions[index] == caption,
                "caption " + std::to_string(index), caption, file.captions[index]);
  }
  char probe[TEXTPLUG_CAPTION_SIZE] = {};
  std::int32_t flags = 0;
  tally.Check(module.getMenuData(7, probe, &flags) == 1, "menu index 7 ends the table", "", "");
}

// Runs `command` on `input` with the input's NUL on the last byte before an inaccessible page,
// and the result in exactly the published capacity before another: a read or write past either
// crashes the run. False when the result is not NUL-terminated within its capacity.
bool RunCommand(const textplug::host::Module& module, int command, const std::string& input,
                std::string& got) {
  const textplug::testing::GuardedRun run = textplug::testing::RunGuarded(
      [&](char* result, const char* text) { return module.getClipData(command, result, text); },
      input, MaxResultSize(command, input.size()));
  got = run.result;
  return run.terminated;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: case_runner MODULE CASES [--single-byte-code-page] [--kernel-set=NAME]\n");
    return 2;
  }
  bool singleByte = false;
  int status = 0;
  if (!ReadOptions(argc, argv, singleByte, status)) return status;
  textplug::host::Module module;
  std::string error;
  if (!module.Load(argv[1], error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  textplug::cases::CaseFile file;
  if (!textplug::cases::ReadCaseFile(argv[2], file, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  Tally tally;
  CheckCaptions(module, file, tally);
  for (const auto& c : file.cases) {
    for (int command = 0; command < TEXTPLUG_COMMAND_COUNT; ++command) {
      const std::string* expected = textplug::cases::ExpectedResult(c, command, singleByte);
      if (expected == nullptr) continue;
      std::string got;
      const bool terminated = RunCommand(module, command, c.input, got);
      tally.Check(terminated && got == *expected, c.name + ", command " + std::to_string(command),
                  got, *expected);
    }
  }
  std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
  return tally.failed == 0 ? 0 : 1;
}

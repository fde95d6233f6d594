// Runs the whole table of cases against a module in one process, as a host would: used for the
// Windows DLLs in a Windows runtime, where each process start is slow, and on Linux alike.
//
//   case_runner MODULE CASES [--single-byte-code-page]
//
// Prints each failure and a closing count; exits 0 only when every case passed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/module.h"
#include "tests/case_file.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: case_runner MODULE CASES [--single-byte-code-page]\n");
    return 2;
  }
  const bool singleByte = argc > 3 && std::strcmp(argv[3], "--single-byte-code-page") == 0;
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
  int passed = 0;
  int failed = 0;
  const auto check = [&](bool ok, const std::string& what, const std::string& got,
                         const std::string& expected) {
    if (ok) {
      ++passed;
      return;
    }
    ++failed;
    std::printf("FAILED %s\n  got      \"%s\"\n  expected \"%s\"\n", what.c_str(),
                textplug::cases::Printable(got).c_str(),
                textplug::cases::Printable(expected).c_str());
  };
  for (std::size_t index = 0; index < file.captions.size(); ++index) {
    char caption[TEXTPLUG_CAPTION_SIZE] = {};
    std::int32_t flags = 0;
    const auto returned = module.getMenuData(static_cast<std::int32_t>(index), caption, &flags);
    check(returned == 0 && flags == 3 && file.captions[index] == caption,
          "caption " + std::to_string(index), caption, file.captions[index]);
  }
  char probe[TEXTPLUG_CAPTION_SIZE] = {};
  std::int32_t flags = 0;
  check(module.getMenuData(7, probe, &flags) == 1, "menu index 7 ends the table", "", "");
  for (const auto& c : file.cases) {
    for (int command = 0; command < TEXTPLUG_COMMAND_COUNT; ++command) {
      const std::string* expected = textplug::cases::ExpectedResult(c, command, singleByte);
      if (expected == nullptr) continue;
      const std::size_t capacity = MaxResultSize(command, c.input.size());
      std::vector<char> result(capacity + 1, '\x55');
      module.getClipData(command, result.data(), c.input.c_str());
      const bool terminated = std::memchr(result.data(), 0, capacity) != nullptr;
      const std::string got = terminated ? std::string(result.data()) : std::string();
      check(terminated && result[capacity] == '\x55' && got == *expected,
            c.name + ", command " + std::to_string(command), got, *expected);
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

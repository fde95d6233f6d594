// Every case of the shared table, through the loaded module. Linux has no ANSI code page, so the
// module uses code page 932's lead bytes and the code page 932 results apply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/case_file.h"
#include "tests/module_fixture.h"

namespace textplug::testing {
namespace {

struct CaseRun {
  std::string name;
  std::string input;
  int command;
  std::string expected;
  int line;
};

std::vector<CaseRun> CodePage932Runs() {
  cases::CaseFile file;
  std::string error;
  if (!cases::ReadCaseFile(TEXTPLUG_CASES, file, error)) {
    ADD_FAILURE() << error;
    return {};
  }
  std::vector<CaseRun> runs;
  for (const cases::Case& c : file.cases) {
    for (const cases::Expectation& e : c.expectations) {
      if (!e.singleByteCodePage) runs.push_back({c.name, c.input, e.command, e.expected, e.line});
    }
  }
  return runs;
}

void PrintTo(const CaseRun& run, std::ostream* os) {
  *os << run.name << ", command " << run.command;
}

class TableCase : public ::testing::TestWithParam<CaseRun> {};

TEST_P(TableCase, GivesItsResult) {
  const CaseRun& run = GetParam();
  EXPECT_EQ(cases::Printable(RunCommand(run.command, run.input)), cases::Printable(run.expected))
      << "commands.txt:" << run.line << ": " << run.name << ", command " << run.command;
}

INSTANTIATE_TEST_SUITE_P(Commands, TableCase, ::testing::ValuesIn(CodePage932Runs()),
                         [](const ::testing::TestParamInfo<CaseRun>& run) {
                           return "line" + std::to_string(run.param.line) + "_command" +
                                  std::to_string(run.param.command);
                         });

}  // namespace
}  // namespace textplug::testing

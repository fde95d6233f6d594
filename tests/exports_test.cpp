// The module as a host sees it: the enumeration and the export's guards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/case_file.h"
#include "tests/module_fixture.h"

namespace textplug::testing {
namespace {

TEST(Menu, EnumeratesSevenCaptionsByteForByteWithFlags3) {
  cases::CaseFile file;
  std::string error;
  // The ASSERT forms end the test here, so the loop below never indexes captions that were not
  // read.
  ASSERT_TRUE(cases::ReadCaseFile(TEXTPLUG_CASES, file, error)) << error;
  ASSERT_EQ(file.captions.size(), 7u);
  const host::Module& module = LoadedModule();
  for (int index = 0; index < TEXTPLUG_COMMAND_COUNT; ++index) {
    // The 0x55 fill keeps a leftover zero from passing for the terminator that the export must
    // write.
    char caption[TEXTPLUG_CAPTION_SIZE + 8];
    std::memset(caption, 0x55, sizeof caption);
    std::int32_t flags = -1;
    ASSERT_EQ(module.getMenuData(index, caption, &flags), 0) << index;
    EXPECT_EQ(cases::Printable(caption),
              cases::Printable(file.captions[static_cast<std::size_t>(index)]))
        << index;
    // strlen leaves out the NUL, hence the + 1: the longest caption that passes has
    // TEXTPLUG_CAPTION_SIZE - 1 characters.
    EXPECT_LE(std::strlen(caption) + 1, std::size_t{TEXTPLUG_CAPTION_SIZE});
    EXPECT_EQ(flags, 3);
  }
}

TEST(Menu, IndexWithoutRowReturns1AndWritesNothing) {
  // 7 is the first index past the seven rows; INT_MIN is written as a subtraction because
  // 2147483648 does not fit an int.
  for (const int index : {7, 8, -1, -2147483647 - 1, 2147483647}) {
    char caption[4] = {'x', 'y', 'z', '\0'};
    std::int32_t flags = 42;
    EXPECT_EQ(LoadedModule().getMenuData(index, caption, &flags), 1) << index;
    EXPECT_STREQ(caption, "xyz");
    EXPECT_EQ(flags, 42);
  }
}

TEST(Menu, NullPointersAreNeverWrittenThrough) {
  char caption[TEXTPLUG_CAPTION_SIZE];
  std::int32_t flags = 0;
  // Index 0 has a row, so the 1 can only come from the null pointer.
  EXPECT_EQ(LoadedModule().getMenuData(0, nullptr, &flags), 1);
  EXPECT_EQ(LoadedModule().getMenuData(0, caption, nullptr), 1);
}

TEST(ClipData, IndexOutsideTheTableCallsNothingAndLeavesAnEmptyResult) {
  for (const int index : {7, -1, 100}) {
    // Unlike a refused getMenuData, which leaves its buffers alone, a refused getClipData must
    // still replace "junk" with an empty string.
    char result[8] = "junk";
    EXPECT_EQ(LoadedModule().getClipData(index, result, "abc"), 1) << index;
    EXPECT_STREQ(result, "");
  }
}

TEST(ClipData, NullPointersAreNeverDereferenced) {
  char result[8] = "junk";
  EXPECT_EQ(LoadedModule().getClipData(0, nullptr, "abc"), 1);
  // A null input is refused too, yet the result that was given is still emptied.
  EXPECT_EQ(LoadedModule().getClipData(0, result, nullptr), 1);
  EXPECT_STREQ(result, "");
  EXPECT_EQ(LoadedModule().getClipData(7, nullptr, nullptr), 1);
}

TEST(ClipData, ResultIsClearedBeforeTheInputIsRead) {
  char result[8] = "junk";
  EXPECT_EQ(LoadedModule().getClipData(4, result, ""), 0);
  EXPECT_STREQ(result, "");
}

}  // namespace
}  // namespace textplug::testing

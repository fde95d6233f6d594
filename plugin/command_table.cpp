#include "plugin/command_table.h"

#include <cstddef>

#include "commands/commands.h"
#include "plugin/textplug.h"

namespace textplug {
namespace {

// Captions are code page 932 bytes, written byte by byte so that the encoding of this file
// cannot change them. Each ends with its menu mnemonic.
// clang-format off
constexpr char kTrimLeading[] = "\x8D\x73\x93\xAA\x8B\xF3\x94\x92\x95\xB6\x8E\x9A\x8D\xED\x8F\x9C" "(&<)";  // 行頭空白文字削除
constexpr char kTrimTrailing[] = "\x8D\x73\x96\x96\x8B\xF3\x94\x92\x95\xB6\x8E\x9A\x8D\xED\x8F\x9C" "(&>)";  // 行末空白文字削除
constexpr char kExpandTabs[] = "TAB \x81\xA8 \x8B\xF3\x94\x92" "(&C)";  // TAB → 空白
constexpr char kCompressTabs[] = "\x8B\xF3\x94\x92\x95\xB6\x8E\x9A \x81\xA8 TAB" "(&G)";  // 空白文字 → TAB
constexpr char kFold[] = "\x8C\x85\x90\xDC" "70(&7)";  // 桁折70
constexpr char kDeleteBlanks[] = "\x8B\xF3\x94\x92\x8D\xED\x8F\x9C" "(&I)";  // 空白削除
constexpr char kSqueezeEmpty[] = "\x98\x41\x91\xB1\x82\xB5\x82\xBD\x8B\xF3\x8D\x73\x82\xF0\x82\x50\x8D\x73\x82\xC9" "(&E)";  // 連続した空行を１行に
// clang-format on

static_assert(sizeof kTrimLeading == 21 && sizeof kTrimTrailing == 21 && sizeof kExpandTabs == 16);
static_assert(sizeof kCompressTabs == 20 && sizeof kFold == 11 && sizeof kDeleteBlanks == 13);
static_assert(sizeof kSqueezeEmpty == 25);

constexpr std::int32_t kFlags = 3;

// The captions in menu order, as plugin/textplug.h lists the commands.
constexpr std::array<const char*, TEXTPLUG_COMMAND_COUNT> kCaptions = {
    kTrimLeading, kTrimTrailing, kExpandTabs, kCompressTabs, kFold, kDeleteBlanks, kSqueezeEmpty};

static_assert(TEXTPLUG_COMMAND_END == TEXTPLUG_COMMAND_COUNT &&
              CommandHandlers.size() == TEXTPLUG_COMMAND_COUNT);

// The character after the "(&" that ends a caption.
constexpr char MnemonicOf(const char* caption) {
  std::size_t n = 0;
  while (caption[n] != '\0') ++n;
  return n >= 2 ? caption[n - 2] : '\0';
}

constexpr bool MnemonicsAgree() {
  for (std::size_t i = 0; i < kCaptions.size(); ++i) {
    if (MnemonicOf(kCaptions[i]) != TextplugCommands[i].mnemonic) return false;
  }
  return true;
}
static_assert(MnemonicsAgree(), "each caption ends with its command's mnemonic");

constexpr std::array<MenuEntry, TEXTPLUG_COMMAND_COUNT + 1> MakeTable() {
  std::array<MenuEntry, TEXTPLUG_COMMAND_COUNT + 1> table{};
  for (std::size_t i = 0; i < kCaptions.size(); ++i) {
    table[i] = {kCaptions[i], kFlags, CommandHandlers[i]};
  }
  table[kCaptions.size()] = {nullptr, 0, nullptr};
  return table;
}

}  // namespace

const std::array<MenuEntry, 8> CommandTable = MakeTable();

}  // namespace textplug

#include "plugin/command_table.h"

#include "commands/commands.h"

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

}  // namespace

const std::array<MenuEntry, 8> CommandTable = {{
    {kTrimLeading, kFlags, DeleteLeadingSpace},
    {kTrimTrailing, kFlags, DeleteTrailingSpace},
    {kExpandTabs, kFlags, ExpandTabs},
    {kCompressTabs, kFlags, CompressTabs},
    {kFold, kFlags, FoldLines},
    {kDeleteBlanks, kFlags, DeleteBlanks},
    {kSqueezeEmpty, kFlags, SqueezeEmptyLines},
    {nullptr, 0, nullptr},
}};

}  // namespace textplug

// The constant table of everything the module offers: one row per command, in menu order.
#pragma once

#include <array>
#include <cstdint>

namespace textplug {

using CommandHandler = void (*)(char* result, const char* input);

struct MenuEntry {
  const char* caption;  // code page 932, NUL-terminated; null in the terminating row
  std::int32_t flags;   // handed to the host unchanged
  CommandHandler handler;
};

// Seven command rows, then the terminating row.
extern const std::array<MenuEntry, 8> CommandTable;

}  // namespace textplug

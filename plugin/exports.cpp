// The module's two exports. Nothing thrown, no allocation failure and no undefined behaviour may
// cross into the host: the commands allocate nothing and the pointers are checked here.
#include <cstring>

#include "plugin/command_table.h"
#include "plugin/textplug.h"

#if defined(_WIN32) && defined(__i386__)
// A 32-bit Windows host may call in with the stack aligned to 4 bytes only, where the code within
// keeps it aligned to 16 for its SSE2 and AVX registers: each export aligns it first.
#define TEXTPLUG_EXPORT __attribute__((force_align_arg_pointer))
#elif defined(_WIN32)
#define TEXTPLUG_EXPORT
#else
#define TEXTPLUG_EXPORT __attribute__((visibility("default")))
#endif

namespace {

const textplug::MenuEntry* CommandRow(std::int32_t index) {
  if (index < 0 || index >= TEXTPLUG_COMMAND_COUNT) return nullptr;
  return &textplug::CommandTable[static_cast<std::size_t>(index)];
}

}  // namespace

extern "C" TEXTPLUG_EXPORT std::int32_t TEXTPLUG_CALL
_GetMenuData(std::int32_t index, char* captionOut, std::int32_t* flagsOut) noexcept {
  const textplug::MenuEntry* row = CommandRow(index);
  if (row == nullptr || row->caption == nullptr || captionOut == nullptr || flagsOut == nullptr) {
    return 1;
  }
  std::memcpy(captionOut, row->caption, std::strlen(row->caption) + 1);
  *flagsOut = row->flags;
  return 0;
}

extern "C" TEXTPLUG_EXPORT std::int32_t TEXTPLUG_CALL _GetClipData(std::int32_t index, char* result,
                                                                   const char* input) noexcept {
  if (result == nullptr) return 1;
  const textplug::MenuEntry* row = CommandRow(index);
  if (row == nullptr || row->handler == nullptr || input == nullptr) {
    *result = '\0';
    return 1;
  }
  row->handler(result, input);
  return 0;
}

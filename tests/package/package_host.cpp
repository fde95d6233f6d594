// Loads the installed module from the path its package config gives, reads the menu and runs
// tab expansion, the way a host program would.
#include <dlfcn.h>
#include <textplug/textplug.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main() {
  // RTLD_NOW resolves undefined functions here, so a missing one ends in the dlerror message, not
  // at a later call.
  void* module = dlopen(TEXTPLUG_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "package_host: %s\n", dlerror());
    return 1;
  }
  auto* getMenuData = reinterpret_cast<TextplugGetMenuData>(dlsym(module, "_GetMenuData"));
  auto* getClipData = reinterpret_cast<TextplugGetClipData>(dlsym(module, "_GetClipData"));
  if (getMenuData == nullptr || getClipData == nullptr) {
    std::fprintf(stderr, "package_host: the exports are missing from %s\n", TEXTPLUG_MODULE);
    return 1;
  }
  // Serves as both the index asked for and the count: the first non-zero return ends the loop,
  // leaving the number of commands accepted.
  int32_t commands = 0;
  char caption[TEXTPLUG_CAPTION_SIZE];
  int32_t flags = 0;
  while (getMenuData(commands, caption, &flags) == 0) ++commands;
  if (commands != TEXTPLUG_COMMAND_COUNT) {
    std::fprintf(stderr, "package_host: %d commands, not %d\n", commands, TEXTPLUG_COMMAND_COUNT);
    return 1;
  }
  // With a tab stop every six columns, the tab after a one-column letter becomes five spaces. The
  // unended last line also gains CR LF, so nine bytes and the NUL are expected.
  const char* text = "a\tb";
  std::vector<char> result(MaxResultSize(2, std::strlen(text)));
  if (getClipData(2, result.data(), text) != 0 || std::strcmp(result.data(), "a     b\r\n") != 0) {
    std::fprintf(stderr, "package_host: expand-tabs gave '%s'\n", result.data());
    return 1;
  }
  std::printf("%s: %d commands, expand-tabs works\n", TEXTPLUG_MODULE, commands);
  dlclose(module);
  return 0;
}

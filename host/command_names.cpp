/*
 * Lists the module's commands by asking for index 0, 1, 2 and so on until one is refused, then
 * matches typed words against that list. A word fits an item by its decimal index, its mnemonic in
 * either case or its exact name, and the first item that fits wins. ResolveCommands knows only the
 * list it is given, so ReadMenu comes first.
 */
#include "host/command_names.h"

#include <cctype>

namespace textplug::host {
namespace {

char MnemonicOf(const std::string& caption) {
  // Both bytes are below 0x40, where code page 932's second bytes start, so this cannot match
  // inside a two-byte character. "Sort(&S)" gives 'S'.
  const std::size_t amp = caption.rfind("(&");
  return amp != std::string::npos && amp + 2 < caption.size() ? caption[amp + 2] : '\0';
}

int Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

}  // namespace

std::vector<MenuItem> ReadMenu(const Module& module) {
  std::vector<MenuItem> menu;
  for (int index = 0;; ++index) {
    // The spare zero byte ends a caption that fills all TEXTPLUG_CAPTION_SIZE bytes.
    char caption[TEXTPLUG_CAPTION_SIZE + 1] = {};
    std::int32_t flags = 0;
    if (module.getMenuData(index, caption, &flags) != 0) break;
    MenuItem item;
    item.index = index;
    item.caption = caption;
    item.mnemonic = MnemonicOf(item.caption);
    // The public header's English names, which stay the same whatever the captions say.
    item.name = index < TEXTPLUG_COMMAND_COUNT ? TextplugCommands[index].name
                                               : "command-" + std::to_string(index);
    menu.push_back(item);
  }
  return menu;
}

bool ResolveCommands(const std::string& argument, const std::vector<MenuItem>& menu,
                     std::vector<int>& indexes, std::string& error) {
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = argument.find(',', start);
    const std::string word = argument.substr(start, comma - start);
    const MenuItem* found = nullptr;
    for (const MenuItem& item : menu) {
      const bool byIndex = word == std::to_string(item.index);
      const bool byMnemonic = word.size() == 1 && Lower(word[0]) == Lower(item.mnemonic);
      if (byIndex || byMnemonic || word == item.name) {
        found = &item;
        break;
      }
    }
    if (found == nullptr) {
      error = "unknown command '" + word + "' (textplug --list shows the commands)";
      return false;
    }
    // Appended in the order typed, repeats included; those before an unknown word stay in the list
    // when false is returned.
    indexes.push_back(found->index);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace textplug::host

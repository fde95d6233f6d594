// The host's names for the module's commands, and reading a COMMAND argument.
#pragma once

#include <string>
#include <vector>

#include "host/module.h"

namespace textplug::host {

struct MenuItem {
  int index = 0;
  std::string caption;  // code page 932 bytes, as the module gives them
  char mnemonic = 0;    // the character after '&' in the caption
  std::string name;     // the host's stable English name
};

// The commands the module offers, in menu order.
std::vector<MenuItem> ReadMenu(const Module& module);

// Reads "expand-tabs", "2", "C" or a comma-separated list of them into command indexes; on an
// unknown command returns false and names it in `error`.
bool ResolveCommands(const std::string& argument, const std::vector<MenuItem>& menu,
                     std::vector<int>& indexes, std::string& error);

}  // namespace textplug::host

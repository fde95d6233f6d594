// Loading the module at run time and finding its two exports by name.
#pragma once

#include <string>

#include "plugin/textplug.h"

namespace textplug::host {

class Module {
 public:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  // Loads the module at `path`; on failure returns false and says why in `error`.
  bool Load(const std::string& path, std::string& error);

  TextplugGetMenuData getMenuData = nullptr;
  TextplugGetClipData getClipData = nullptr;

 private:
  void* handle_ = nullptr;
};

// The file name of the module on this platform: textplug.dll or libtextplug.so.
const char* ModuleFileName();

}  // namespace textplug::host

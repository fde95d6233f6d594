// Loading the module at run time and finding its two exports by name.
#pragma once

#include <memory>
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

  // Another instance of the loaded module, with module-wide state of its own, so that its calls
  // may overlap this one's; nullptr where none can be loaded. On Linux it is loaded into a link
  // namespace of its own, of which a process has only a dozen or so.
  std::unique_ptr<Module> Another() const;

  TextplugGetMenuData getMenuData = nullptr;
  TextplugGetClipData getClipData = nullptr;

 private:
  bool FindExports(std::string& error);

  void* handle_ = nullptr;
  std::string path_;
};

// The file name of the module on this platform: textplug.dll or libtextplug.so.
const char* ModuleFileName();

}  // namespace textplug::host

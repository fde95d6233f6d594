/*
 * Opens the plugin library, resolves its two exports into function pointers and closes it on
 * destruction, once for Windows and once for dlopen systems. The pointers may be called only after
 * Load returns true and while the Module lives. Another reopens the path that Load stored, and
 * gives nullptr on Windows, without glibc or under the sanitizers.
 */
#include "host/module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace textplug::host {

#if defined(_WIN32)

const char* ModuleFileName() { return "textplug.dll"; }

Module::~Module() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool Module::Load(const std::string& path, std::string& error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    error = "cannot load the module (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // Stored before the exports are looked up, so the destructor frees the library even when a
  // missing export makes Load fail.
  handle_ = module;
  // A function pointer cast through FARPROC is how Windows hands out exports.
  getMenuData = reinterpret_cast<TextplugGetMenuData>(
      reinterpret_cast<void*>(GetProcAddress(module, "_GetMenuData")));
  getClipData = reinterpret_cast<TextplugGetClipData>(
      reinterpret_cast<void*>(GetProcAddress(module, "_GetClipData")));
  if (getMenuData == nullptr || getClipData == nullptr) {
    error = "the module does not export _GetMenuData and _GetClipData";
    return false;
  }
  return true;
}

// A DLL loaded again is the same instance.
std::unique_ptr<Module> Module::Another() const { return nullptr; }

#else

const char* ModuleFileName() { return "libtextplug.so"; }

Module::~Module() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool Module::Load(const std::string& path, std::string& error) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror may return null, which a std::string must not be assigned from.
    const char* why = dlerror();
    error = why != nullptr ? why : "cannot load the module";
    return false;
  }
  path_ = path;
  return FindExports(error);
}

std::unique_ptr<Module> Module::Another() const {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers' run-times do not follow a C library loaded again in another namespace.
  if (handle_ == nullptr) return nullptr;
  auto another = std::make_unique<Module>();
  // A plain dlopen of the same path would return the library already loaded, sharing its globals;
  // a new namespace gets its own copy.
  another->handle_ = dlmopen(LM_ID_NEWLM, path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  std::string error;
  // On either failure the reason is dropped, and destroying `another` closes any handle it got.
  if (another->handle_ == nullptr || !another->FindExports(error)) return nullptr;
  another->path_ = path_;
  return another;
#else
  return nullptr;
#endif
}

bool Module::FindExports(std::string& error) {
  getMenuData = reinterpret_cast<TextplugGetMenuData>(dlsym(handle_, "_GetMenuData"));
  getClipData = reinterpret_cast<TextplugGetClipData>(dlsym(handle_, "_GetClipData"));
  if (getMenuData == nullptr || getClipData == nullptr) {
    error = "the module does not export _GetMenuData and _GetClipData";
    return false;
  }
  return true;
}

#endif

}  // namespace textplug::host

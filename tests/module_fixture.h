// Drives the built module the way a host does: loaded at run time, known only by its exports.
#pragma once

#include <string>

#include "host/module.h"

namespace textplug::testing {

// Makes LoadedModule load the module at `path` instead of the built one; before its first use.
void UseModule(std::string path);

// The built module, loaded once for the whole test program.
const host::Module& LoadedModule();

// Runs command `index` on `input` through _GetClipData, with the input and a result buffer of
// exactly MaxResultSize bytes each ending at an inaccessible page. Fails the current test when the
// result is not NUL-terminated inside the buffer or the input was changed.
std::string RunCommand(int index, const std::string& input);

}  // namespace textplug::testing

// Tabs turned into spaces straight on UTF-8, without the module.
//
// Tab expansion rewrites nothing but tabs, and the spaces a tab becomes depend only on the
// columns before it in its line. So a run of whole lines has each tab expanded where it stands,
// the characters before it counted as wide as the module's stand-ins for them
// (host/stand_ins.h), a character each as ICU's break iterator finds them (host/clusters.h),
// and everything else copied as it is: the result is the module's, through stand-ins.
#pragma once

#include <string_view>

#include "host/bytes.h"

namespace textplug::host {

// Appends valid UTF-8 `utf8`, which starts at the start of a line and whose lines end with LF
// (a CR before it being no part of the line's columns), to `out` with every tab turned into the
// spaces that reach the next tab stop. False when memory is short.
bool ExpandTabsInUtf8(std::string_view utf8, Bytes& out);

}  // namespace textplug::host

// The column rule: a one-byte character is one column, a two-byte character two, and a tab
// reaches the next tab stop.
#pragma once

#include <cstddef>

namespace textplug {

inline constexpr std::size_t TabWidth = 6;
inline constexpr std::size_t FoldWidth = 70;

// A tab at column c advances to the next multiple of TabWidth above c: 1 to 6 columns.
constexpr std::size_t NextTabStop(std::size_t column) {
  return column + (TabWidth - column % TabWidth);
}

static_assert(NextTabStop(0) == 6 && NextTabStop(5) == 6 && NextTabStop(6) == 12);

}  // namespace textplug

// The columns of the code points that are characters of their own, as the module counts their
// stand-ins, for the ways that work straight on UTF-8.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/clusters.h"
#include "host/stand_ins.h"

namespace textplug::host {

// The columns of each code point of the Basic Multilingual Plane that is a character of its own
// wherever it stands, its neighbours joining nothing: those of its stand-in, or 0 for one that
// may join its neighbours. Most kana and ideographs are found here, a byte each, shared by every
// thread: each code point is looked at when it is first met, by whichever thread meets it, and
// they all find the same.
class PlainCodePoints {
 public:
  static PlainCodePoints& Get() {
    static PlainCodePoints plain;
    return plain;
  }

  // The columns of `c` where it is plain and has been looked at, else 0 or more than 2.
  std::uint8_t Known(char32_t c) const { return columns_[c].load(std::memory_order_relaxed); }

  // The columns of `c` where it is plain, else 0.
  std::size_t Columns(char32_t c, StandIns& standIns) {
    std::uint8_t columns = Known(c);
    if (columns == kUnknown) [[unlikely]] {
      columns = Joiners::Get().Has(c) ? 0 : static_cast<std::uint8_t>(standIns.Packed(c) >> 16);
      columns_[c].store(columns, std::memory_order_relaxed);
    }
    return columns;
  }

 private:
  static constexpr std::uint8_t kUnknown = 0xFF;

  PlainCodePoints() {
    for (auto& columns : columns_) columns.store(kUnknown, std::memory_order_relaxed);
  }

  std::array<std::atomic<std::uint8_t>, 0x10000> columns_;
};

}  // namespace textplug::host

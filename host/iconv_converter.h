// One iconv conversion descriptor, closed when it goes.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace textplug::host {

class IconvConverter {
 public:
  enum class Stop { Done, Invalid, Incomplete, Full };

  IconvConverter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;
  ~IconvConverter() {
    if (ok()) iconv_close(cd_);
  }
  // iconv_open reports failure as (iconv_t)-1.
  bool ok() const {
    return cd_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  }

  // Converts from `in` into the `outLeft` bytes at `out`, moving both on; says why it stopped.
  Stop Step(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft);

  // Appends all of `in` converted to `out`; the offset of the first byte that does not convert
  // (or that starts an unfinished character), or npos. Keeps the shift state between calls.
  std::size_t Append(std::string_view in, std::string& out);

  // Forgets any shift state, to convert another text from its start.
  void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

  // Appends what a stateful encoding needs to end its text (ISO-2022-JP's return to ASCII), and
  // starts the descriptor afresh.
  void Finish(std::string& out);

 private:
  iconv_t cd_;
};

// Whether iconv can convert from `name` to UTF-8 and back: a name the C library knows.
bool IconvKnows(const std::string& name);

}  // namespace textplug::host

// One iconv conversion descriptor, closed when it goes. On Windows the same for the encodings the
// system's conversion functions know, by code page: UTF-8, code page 932, EUC-JP, UTF-16.
#pragma once

#if !defined(_WIN32)
#include <iconv.h>
#endif

#include <cstddef>
#include <string>
#include <string_view>

namespace textplug::host {

class IconvConverter {
 public:
  enum class Stop { Done, Invalid, Incomplete, Full };

#if !defined(_WIN32)
  IconvConverter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~IconvConverter() {
    if (ok()) iconv_close(cd_);
  }
  // iconv_open reports failure as (iconv_t)-1.
  bool ok() const {
    return cd_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  }
#else
  IconvConverter(const std::string& to, const std::string& from);
  bool ok() const { return to_ != 0 && from_ != 0; }
#endif
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  // Converts from `in` into the `outLeft` bytes at `out`, moving both on; says why it stopped.
  Stop Step(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft);

  // Appends all of `in` converted to `out`; the offset of the first byte that does not convert
  // (or that starts an unfinished character), or npos. Keeps the shift state between calls.
  std::size_t Append(std::string_view in, std::string& out);

  // Forgets any shift state, to convert another text from its start.
  void Reset();

  // Appends what a stateful encoding needs to end its text (ISO-2022-JP's return to ASCII), and
  // starts the descriptor afresh.
  void Finish(std::string& out);

 private:
#if !defined(_WIN32)
  iconv_t cd_;
#else
  unsigned to_ = 0;  // code pages; 12000 is UTF-32LE
  unsigned from_ = 0;
  bool transliterate_ = false;
#endif
};

// Whether iconv can convert from `name` to UTF-8 and back: a name the C library knows.
bool IconvKnows(const std::string& name);

}  // namespace textplug::host

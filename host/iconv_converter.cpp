/*
 * Drives one iconv descriptor. Step makes a single call and sorts its outcome, and Append repeats
 * Step through a small buffer until the input ends or stops converting. The shift state lives in
 * the descriptor, so a text may come in several Append calls, with Finish after the last.
 */
#include "host/iconv_converter.h"

#include <cerrno>

namespace textplug::host {

IconvConverter::Stop IconvConverter::Step(const char*& in, std::size_t& inLeft, char*& out,
                                          std::size_t& outLeft) {
  // iconv takes a pointer to non-const input that it never writes through.
  char* inPtr = const_cast<char*>(in);
  const std::size_t done = iconv(cd_, &inPtr, &inLeft, &out, &outLeft);
  in = inPtr;
  // Other results count irreversible conversions and are successes.
  if (done != static_cast<std::size_t>(-1)) return Stop::Done;
  if (errno == E2BIG) return Stop::Full;
  return errno == EINVAL ? Stop::Incomplete : Stop::Invalid;
}

std::size_t IconvConverter::Append(std::string_view in, std::string& out) {
  const char* p = in.data();
  std::size_t left = in.size();
  while (true) {
    char chunk[1 << 12];
    char* o = chunk;
    std::size_t room = sizeof chunk;
    const Stop stop = Step(p, left, o, room);
    // Appended before `stop` is examined, so what converted ahead of a bad byte is kept.
    out.append(chunk, sizeof chunk - room);
    if (stop == Stop::Done) return std::string_view::npos;
    if (stop != Stop::Full) return static_cast<std::size_t>(p - in.data());
  }
}

void IconvConverter::Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

void IconvConverter::Finish(std::string& out) {
  char chunk[64];
  char* o = chunk;
  std::size_t room = sizeof chunk;
  iconv(cd_, nullptr, nullptr, &o, &room);
  out.append(chunk, sizeof chunk - room);
}

bool IconvKnows(const std::string& name) {
  return IconvConverter("UTF-8", name).ok() && IconvConverter(name, "UTF-8").ok();
}

}  // namespace textplug::host

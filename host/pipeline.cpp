#include "host/pipeline.h"

#include <cstdio>
#include <cstring>

#include "plugin/textplug.h"
#if !defined(_WIN32)
#include "host/utf8.h"
#endif

namespace textplug::host {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool UsesBareLf(std::string_view text, Newline newline) {
  if (newline != Newline::Auto) return newline == Newline::Lf;
  const std::size_t lf = text.find('\n');
  return lf != std::string_view::npos && (lf == 0 || text[lf - 1] != '\r');
}

bool WithCrLf(std::string_view text, Bytes& out) {
  if (!out.Reserve(text.size() * 2 + 1)) return false;
  char* p = out.data();
  for (const char c : text) {
    if (c == '\n') *p++ = '\r';
    *p++ = c;
  }
  out.Resize(static_cast<std::size_t>(p - out.data()));
  return true;
}

// Turns the module's CR LF back into LF, in place.
void WithLf(Bytes& text) {
  char* to = text.data();
  const char* from = text.c_str();
  const char* end = from + text.size();
  while (from < end) {
    if (from[0] == '\r' && from + 1 < end && from[1] == '\n') ++from;
    *to++ = *from++;
  }
  text.Resize(static_cast<std::size_t>(to - text.data()));
}

bool RunCommand(const Module& module, int index, const Bytes& input, Bytes& result) {
  const std::size_t capacity = MaxResultSize(index, input.size());
  if (capacity == SIZE_MAX || !result.Reserve(capacity)) return false;
  result.Prefault(input.size() + 4096);  // most results are about as long as their input
  module.getClipData(index, result.data(), input.c_str());
  result.AdoptWrittenText();
  return true;
}

// The line and column of a byte offset: lines by LF, columns in characters, both from 1.
void Locate(std::string_view text, std::size_t offset, Encoding encoding, TextFault& fault) {
  fault.line = 1;
  fault.column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      ++fault.line;
      fault.column = 1;
    } else if (encoding == Encoding::Cp932 || (b & 0xC0) != 0x80) {
      ++fault.column;  // UTF-8 continuation bytes belong to the character before them
    }
  }
}

}  // namespace

bool CheckText(std::string_view text, Encoding encoding, TextFault& fault) {
  if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
    Locate(text, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()), encoding,
           fault);
    fault.what = "a NUL byte, which a text cannot hold";
    return false;
  }
#if !defined(_WIN32)
  if (encoding == Encoding::Utf8) {
    const std::size_t bad = FindInvalidUtf8(text);
    if (bad != std::string_view::npos) {
      Locate(text, bad, encoding, fault);
      char what[48];
      std::snprintf(what, sizeof what, "invalid UTF-8: byte 0x%02X",
                    static_cast<unsigned char>(text[bad]));
      fault.what = what;
      return false;
    }
  }
#endif
  return true;
}

bool ProcessText(const Module& module, const std::vector<int>& commands, const TextOptions& options,
                 Bytes text, Bytes& out, std::string& error) {
  const bool utf8 = options.encoding == Encoding::Utf8;
  std::string_view body = text.view();
  const bool byteOrderMark = utf8 && body.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (byteOrderMark) body.remove_prefix(kByteOrderMark.size());
  const bool lf = UsesBareLf(body, options.newline);
  const bool endedWithLineEnd =
      lf ? EndsWith(body, "\n") : EndsWith(body, "\r\n") || EndsWith(body, "\r");

  Bytes moduleText;
  bool ok = true;
#if !defined(_WIN32)
  if (utf8) ok = EncodeForModule(body, lf, moduleText);
#endif
  if (!utf8) {
    if (lf) {
      ok = WithCrLf(body, moduleText);
      text = Bytes();  // the module's copy is all that is needed from here on
    } else {
      moduleText = std::move(text);
    }
  }
  if (!ok) {
    error = "not enough memory";
    return false;
  }

  for (const int index : commands) {
    Bytes result;
    if (!RunCommand(module, index, moduleText, result)) {
      error = "not enough memory for the result";
      return false;
    }
    moduleText = std::move(result);
  }

  if (!endedWithLineEnd && EndsWith(moduleText.view(), "\r\n")) {
    moduleText.Resize(moduleText.size() - 2);
  }
  if (lf) WithLf(moduleText);

  if (!utf8) {
    out = std::move(moduleText);
    return true;
  }
#if !defined(_WIN32)
  out = Bytes();
  if (!(byteOrderMark ? out.Append(kByteOrderMark) : true) ||
      !DecodeFromModule(moduleText.view(), body, out)) {
    error = "the module's result does not match the text";
    return false;
  }
#endif
  return true;
}

}  // namespace textplug::host

#include "host/pipeline.h"

#include <cstdio>
#include <cstring>

#include "host/command_names.h"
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

// Runs command `index` on the `length` bytes at `input`, which are NUL-terminated, into `result`,
// which keeps its block from one piece to the next.
bool RunCommand(const Module& module, int index, const char* input, std::size_t length,
                Bytes& result) {
  const std::size_t capacity = MaxResultSize(index, length);
  if (capacity == SIZE_MAX) return false;
  if (capacity > result.capacity()) {
    if (!result.Reserve(capacity)) return false;
    result.Prefault(length + 4096);  // most results are about as long as their input
  }
  module.getClipData(index, result.data(), input);
  result.AdoptWrittenText();
  return true;
}

// Runs `commands` in order on the `length` bytes at `text`; the result is left in one of
// `buffers`. The first command reads the bytes where they are, their end marked with a NUL for
// as long as it runs.
Bytes* RunCommands(const Module& module, const std::vector<int>& commands, char* text,
                   std::size_t length, Bytes (&buffers)[2]) {
  Bytes* result = nullptr;
  for (const int index : commands) {
    Bytes* into = result == &buffers[0] ? &buffers[1] : &buffers[0];
    bool ran = false;
    if (result != nullptr) {
      ran = RunCommand(module, index, result->c_str(), result->size(), *into);
    } else if (length == 0) {
      ran = RunCommand(module, index, "", 0, *into);
    } else {
      const char after = text[length];
      text[length] = '\0';
      ran = RunCommand(module, index, text, length, *into);
      text[length] = after;
    }
    if (!ran) return nullptr;
    result = into;
  }
  return result;
}

// Whether `commands` give the same result on a text cut after some of its line ends, piece by
// piece, as on the whole text. Every command but folding works on each line by itself. Squeezing
// needs each run of empty lines whole, which the cuts keep (see PieceEnd), unless a command before
// it has made empty lines where the text had none.
bool RunsLineByLine(const std::vector<int>& commands) {
  bool emptiedLines = false;
  for (const int index : commands) {
    if (index < 0 || index >= TEXTPLUG_COMMAND_COUNT || index == kFold) return false;
    if (index == kSqueezeEmpty && emptiedLines) return false;
    emptiedLines =
        emptiedLines || index == kTrimLeading || index == kTrimTrailing || index == kDeleteBlanks;
  }
  return !commands.empty();
}

// Where the piece of `text` that starts at `at` ends: after the first line end at least `size`
// bytes on (an LF in LF text, a CR LF otherwise) that is followed by a line that is not empty,
// or at the text's end.
std::size_t PieceEnd(std::string_view text, std::size_t at, std::size_t size, bool lf) {
  if (text.size() - at <= size) return text.size();
  const std::string_view lineEnd = lf ? "\n" : "\r\n";
  std::size_t from = at + (size > lineEnd.size() ? size - lineEnd.size() : 0);
  while (true) {
    const std::size_t found = text.find(lineEnd, from);
    if (found == std::string_view::npos || found + lineEnd.size() >= text.size()) {
      return text.size();
    }
    from = found + lineEnd.size();
    // An empty line starts with a line end, or is a last CR.
    if (text[from] != '\r' && text[from] != '\n') return from;
  }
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
                 Bytes text, const ResultSink& sink, std::string& error) {
  const bool utf8 = options.encoding == Encoding::Utf8;
  std::string_view body = text.view();
  const bool byteOrderMark = utf8 && body.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (byteOrderMark) body.remove_prefix(kByteOrderMark.size());
  const bool lf = UsesBareLf(body, options.newline);
  const bool endedWithLineEnd =
      lf ? EndsWith(body, "\n") : EndsWith(body, "\r\n") || EndsWith(body, "\r");

  // Each piece goes to the module as it is (code page 932 with CR LF), or converted: its LFs to
  // CR LF, or its UTF-8 to the module's bytes.
  const bool asItIs = !utf8 && !lf;
  const std::size_t pieceSize = RunsLineByLine(commands) ? options.pieceSize : body.size();
  Bytes converted;
  Bytes buffers[2];
  Bytes decoded;
  std::size_t at = 0;
  do {
    const std::size_t end = PieceEnd(body, at, pieceSize, lf);
    const std::string_view piece = body.substr(at, end - at);
    char* pieceText = text.data() + (piece.data() - text.c_str());
    std::size_t pieceLength = piece.size();
    if (!asItIs) {
      converted.Resize(0);
      bool ok = false;
#if !defined(_WIN32)
      ok = utf8 ? EncodeForModule(piece, lf, converted) : WithCrLf(piece, converted);
#else
      ok = WithCrLf(piece, converted);
#endif
      if (!ok) {
        error = "not enough memory";
        return false;
      }
      pieceText = converted.data();
      pieceLength = converted.size();
    }
    Bytes* result = RunCommands(module, commands, pieceText, pieceLength, buffers);
    if (result == nullptr) {
      error = "not enough memory for the result";
      return false;
    }
    at = end;
    if (at == body.size() && !endedWithLineEnd && EndsWith(result->view(), "\r\n")) {
      result->Resize(result->size() - 2);
    }
    if (lf) WithLf(*result);
    std::string_view out = result->view();
#if !defined(_WIN32)
    if (utf8) {
      decoded.Resize(0);
      const bool first = piece.data() == body.data();
      if (!(byteOrderMark && first ? decoded.Append(kByteOrderMark) : true) ||
          !DecodeFromModule(result->view(), piece, decoded)) {
        error = "the module's result does not match the text";
        return false;
      }
      out = decoded.view();
    }
#endif
    if (!sink(out, error)) return false;
  } while (at < body.size());
  return true;
}

}  // namespace textplug::host

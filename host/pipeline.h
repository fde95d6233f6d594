// One text through the module, piece by piece as it arrives: line ends and encoding in, the
// commands, and back again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/bytes.h"
#include "host/module.h"

namespace textplug::host {

enum class Encoding { Utf8, Cp932 };
enum class Newline { Auto, CrLf, Lf };

struct TextOptions {
  Encoding encoding = Encoding::Utf8;
  Newline newline = Newline::Auto;
  // About how many bytes of a text go to the module at a time: a piece ends at the first line
  // end past this many bytes. The buffers then need a piece's size, not the text's.
  std::size_t pieceSize = std::size_t{1} << 20;
  // How many cores a large piece of UTF-8 may be shared among, the caller's included: 0 for as
  // many as help (up to four), 1 for the caller's alone.
  unsigned cores = 0;
  // The shortest part a piece is cut into for the cores: a part of this size takes a core a
  // fraction of a millisecond, well beyond what handing it over costs.
  std::size_t leastPart = std::size_t{1} << 17;
  // How much of a text goes in parts on a module shared by the cores, who take turns at it, before
  // the cores after the caller's load instances of their own: loading one takes about a
  // millisecond, which a few megabytes in parts pay back.
  std::size_t sharedModuleFor = std::size_t{8} << 20;
};

// Takes the result in order, piece by piece; false, with the reason in `error`, stops the run.
using ResultSink = std::function<bool(std::string_view piece, std::string& error)>;

// What is wrong with a text, and where: the byte's offset, and its line and column (lines by LF,
// columns in characters, both from 1).
struct TextFault {
  std::size_t offset = 0;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string what;
};

// Checks a text as it arrives, part after part: no NUL byte, and valid UTF-8 in UTF-8 mode. A
// character may be split between two parts.
class TextChecker {
 public:
  // Without `locate`, a fault's line and column are not counted (they come back 0): for a text
  // read again once it has been checked whole.
  explicit TextChecker(Encoding encoding, bool locate = true)
      : encoding_(encoding), locate_(locate) {}

  // Checks the next `part`; `end` when nothing follows it. False at the first fault.
  bool Check(std::string_view part, bool end, TextFault& fault);

 private:
  void Fault(std::string_view part, std::size_t at, const char* what, TextFault& fault) const;
  std::size_t Characters(std::string_view bytes) const;
  bool FinishCharacter(std::string_view part, bool end, std::size_t& from, TextFault& fault);
  std::string_view SetAsideUnfinished(std::string_view body, std::size_t from);
  std::size_t FindBadUtf8(std::string_view part, bool end, std::size_t from);
  void Advance(std::string_view part, std::size_t lineEnds);

  Encoding encoding_;
  bool locate_;
  std::string unfinished_;  // the first bytes of a character that the next part finishes
  std::size_t unfinishedAt_ = 0;
  std::size_t offset_ = 0;   // bytes checked before this part
  std::size_t lines_ = 0;    // line ends before this part
  std::size_t columns_ = 0;  // characters of the current line before this part
};

// Whether `text` can go to the module as a whole: no NUL byte, and valid UTF-8 in UTF-8 mode.
bool CheckText(std::string_view text, Encoding encoding, TextFault& fault);

// The length of the part of `text` that ends with its last line end (0 when it has none): where
// a piece can end. An LF ends a line in Auto and Lf mode, only a CR LF in CrLf mode.
std::size_t WholeLines(std::string_view text, Newline newline);

// Runs commands in order on a text given piece by piece, each piece a run of whole lines that
// TextChecker has accepted, and gives the result of each piece to the sink as soon as it is made.
// The pieces' results joined are the whole text's result, byte for byte: folding carries its
// unfinished line into the next piece, and squeezing whether the last piece ended in an empty
// line.
//
// Line ends: in Auto mode both CR LF and a bare LF end a line, and each line keeps its own where
// a command keeps the line; the lines that folding makes, and the empty line that squeezing
// merges a run into, take the text's first line end. In Lf
// mode every LF ends a line, in CrLf mode only a CR LF. A text that did not end with a line end
// comes back without one, and a UTF-8 byte-order mark is set aside and put back.
class TextStream {
 public:
  TextStream(const Module& module, std::vector<int> commands, const TextOptions& options,
             ResultSink sink);
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  ~TextStream();

  // Runs the commands on the `size` bytes at `text`, which end with a line end unless `last`;
  // `last` ends the text. The byte after them must be writable: it is lent to a NUL meanwhile.
  // False, with the reason in `error`, when memory is short or the sink fails.
  bool Feed(char* text, std::size_t size, bool last, std::string& error);
  // Gives the sink what the pieces fed so far have made and it has not had yet, where the text
  // stops short of its end (a read that failed): once Feed returns, a folded piece may still wait
  // for the next one to be turned back into UTF-8 while the module folds that one. False, with
  // the reason in `error`, as Feed.
  bool Flush(std::string& error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs `commands` on a whole text held in memory, cut into pieces of `options.pieceSize`.
bool ProcessText(const Module& module, const std::vector<int>& commands, const TextOptions& options,
                 Bytes text, const ResultSink& sink, std::string& error);

}  // namespace textplug::host

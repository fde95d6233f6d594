#include "host/pipeline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

#include "host/command_names.h"
#include "host/line_ends.h"
#include "host/words.h"
#include "plugin/textplug.h"
#if !defined(_WIN32)
#include "host/parallel.h"
#include "host/utf8.h"
#include "host/utf8_check.h"
#include "host/utf8_fold.h"
#include "host/utf8_mask.h"
#include "host/utf8_tabs.h"
#include "host/utf8_trim.h"
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textplug::host {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

bool IsContinuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

#if !defined(_WIN32)
// The length of the UTF-8 sequence that a lead byte starts, for the checker's split characters.
std::size_t SequenceLengthOf(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}
#endif

// How the lines of a piece end, the piece being in the module's form, where every line end is a
// CR LF: all alike, or each line its own. Past the lines it names, a line ends with CR LF.
struct LineEnds {
  bool lf = false;                 // when all alike: LF, or CR LF
  bool mixed = false;              // when each line has its own, in `each`
  std::vector<std::uint8_t> each;  // 1 for an LF, 0 for a CR LF, line by line; with kMayMerge
};

// Marks the line end of an empty line that squeezing kept at a piece's end, alone so far: if
// the next piece goes on with empty lines, the run it stands for takes the text's first line end.
constexpr std::uint8_t kMayMerge = 2;

bool WithCrLf(std::string_view text, Bytes& out) {
  if (!out.Reserve(text.size() * 2 + 1)) return false;
  out.Resize(LfToCrLf(text, out.data()));
  return true;
}

// Turns the module's CR LFs back into the lines' own line ends, in place.
void RestoreLineEnds(Bytes& text, const LineEnds& ends) {
  if (ends.mixed) {
    text.Resize(CrLfToLfWhere(text.view(), text.data(), ends.each));
  } else if (ends.lf) {
    text.Resize(CrLfToLf(text.view(), text.data()));
  }
}

// Runs command `index` on the `length` bytes at `input`, which are NUL-terminated, into `result`,
// which keeps its block from one piece to the next.
bool RunCommand(const Module& module, int index, const char* input, std::size_t length,
                Bytes& result) {
  const std::size_t capacity = MaxResultSize(index, length);
  if (capacity == SIZE_MAX) return false;
  if (capacity > result.capacity()) {
    if (!result.Reserve(capacity)) return false;
    // Most results are about as long as their input; a piece's worth of pages is asked for at
    // once, the rest of a long line's as it is written (a line of blanks may come to nothing).
    result.Prefault(std::min(length + 4096, std::size_t{16} << 20));
  }
  module.getClipData(index, result.data(), input);
  result.AdoptWrittenText();
  return true;
}

// The end of line `line` of a piece whose lines end as `ends` says: 1 for an LF, 0 for a CR LF.
std::uint8_t OwnLineEnd(const LineEnds& ends, std::size_t line) {
  if (ends.mixed) return line < ends.each.size() ? ends.each[line] & 1 : 0;
  return ends.lf ? 1 : 0;
}

// Whether the last line of the module's text `text` is empty; `text` ends with a line end.
bool EndsWithEmptyLine(std::string_view text) {
  return text == kCrLf || EndsWith(text, "\r\n\r\n");
}

// How many of the sixteen bytes at `p` are not blank (host/stand_ins.h's IsBlank), by a sum of
// differences rather than a count of bits, which not every processor has an instruction for.
#if defined(__SSE2__)
std::size_t NonBlankCount16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Tab to CR are 9 to 13: less than 5 once 9 is taken away, unsigned.
  const __m128i control =
      _mm_cmpeq_epi8(_mm_min_epu8(_mm_sub_epi8(v, _mm_set1_epi8(9)), _mm_set1_epi8(4)),
                     _mm_sub_epi8(v, _mm_set1_epi8(9)));
  const __m128i blank = _mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
  const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(_mm_setzero_si128(), blank), _mm_setzero_si128());
  return 16 - static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
}
#endif

bool IsBlankByte(char b) { return TextplugIsBlankByte(static_cast<unsigned char>(b)) != 0; }

// How many bytes of `text` are not blank.
std::size_t NonBlankBytes(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) count += NonBlankCount16(text.data() + i);
#endif
  for (; i < text.size(); ++i) count += IsBlankByte(text[i]) ? 0U : 1U;
  return count;
}

// Where the last `count` bytes of `text` that are not blank start, with the blank bytes before
// them: just past the byte before them that is not blank. npos where `text` holds no such byte,
// and `count` is then how many more are before it.
std::size_t StartOfLastNonBlankBytes(std::string_view text, std::size_t& count) {
  std::size_t i = text.size();
#if defined(__SSE2__)
  for (; i >= 16; i -= 16) {
    const std::size_t here = NonBlankCount16(text.data() + i - 16);
    if (here > count) break;
    count -= here;
  }
#endif
  for (; i > 0; --i) {
    if (IsBlankByte(text[i - 1])) continue;
    if (count == 0) return i;
    --count;
  }
  return std::string_view::npos;
}

// Folding drops the text's line ends, so the characters that its unfinished line holds may hold
// any number of them, and of blanks, between and after its own: a text of empty lines would be
// held whole, piece after piece. The way back takes white space from the result and passes over
// the text's, so of each run of blank bytes only the first and the last are kept: the first may
// be joined to the character before it, the last to a mark after it, and those between are
// characters of their own.
void ThinBlankRuns(std::string& held) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < held.size();) {
    std::size_t end = i;
    while (end < held.size() && IsBlankByte(held[end])) ++end;
    if (end - i > 2) {
      held[kept++] = held[i];
      held[kept++] = held[end - 1];
      i = end;
    } else {
      held[kept++] = held[i++];
    }
  }
  held.resize(kept);
}

}  // namespace

void TextChecker::Fault(std::string_view part, std::size_t at, const char* what,
                        TextFault& fault) const {
  fault.what = what;
  fault.offset = offset_ + at;
  if (!locate_) return;
  const std::string_view before = part.substr(0, at);
  fault.line = lines_ + CountLineEnds(before).lfs + 1;
  const std::size_t lastEnd = before.rfind('\n');
  fault.column = lastEnd == std::string_view::npos ? columns_ + Characters(before) + 1
                                                   : Characters(before.substr(lastEnd + 1)) + 1;
}

std::size_t TextChecker::Characters(std::string_view bytes) const {
  if (encoding_ == Encoding::Cp932) return bytes.size();
  // UTF-8 continuation bytes belong to the character before them.
  return static_cast<std::size_t>(
      std::count_if(bytes.begin(), bytes.end(), [](char b) { return !IsContinuation(b); }));
}

#if !defined(_WIN32)
// Finishes the character that the last part began with this part's first bytes, and sets `from`
// past them. False, with the fault at the character's lead byte, when they do not make a valid
// character, or when the text or the part ends first.
bool TextChecker::FinishCharacter(std::string_view part, bool end, std::size_t& from,
                                  TextFault& fault) {
  if (unfinished_.empty()) return true;
  const auto lead = static_cast<unsigned char>(unfinished_[0]);
  const std::size_t length = SequenceLengthOf(lead);
  while (from < part.size() && unfinished_.size() < length && IsContinuation(part[from])) {
    unfinished_ += part[from++];
  }
  bool badUnfinished = false;
  if (unfinished_.size() == length) {
    badUnfinished = FindInvalidUtf8(unfinished_) != std::string_view::npos;
    unfinished_.clear();
  } else if (from < part.size() || end) {
    badUnfinished = true;
  }
  if (!badUnfinished) return true;
  // The lead byte was the last character counted, on the line before this part.
  char what[48];
  std::snprintf(what, sizeof what, "invalid UTF-8: byte 0x%02X", lead);
  fault.what = what;
  fault.offset = unfinishedAt_;
  fault.line = locate_ ? lines_ + 1 : 0;
  fault.column = locate_ ? columns_ : 0;
  return false;
}

// Keeps aside the first bytes of a character at the end of `body` that the next part finishes,
// and returns `body` without them; `from` is where `body` starts in the part.
std::string_view TextChecker::SetAsideUnfinished(std::string_view body, std::size_t from) {
  std::size_t start = body.size();
  while (start > 0 && body.size() - start < 4 && IsContinuation(body[start - 1])) --start;
  if (start == 0) return body;
  const auto lead = static_cast<unsigned char>(body[start - 1]);
  if (lead < 0xC2 || lead > 0xF4 || SequenceLengthOf(lead) <= body.size() - start + 1) return body;
  unfinished_.assign(body.substr(start - 1));
  unfinishedAt_ = offset_ + from + start - 1;
  return body.substr(0, start - 1);
}

// The offset in `part` of the first byte of UTF-8 that is not valid, or npos, the part's first
// `from` bytes having finished the last part's character. Unless the text ends here, a character
// that the next part finishes is kept aside.
std::size_t TextChecker::FindBadUtf8(std::string_view part, bool end, std::size_t from) {
  std::string_view body = part.substr(from);
  if (!end && unfinished_.empty()) body = SetAsideUnfinished(body, from);
  const std::size_t at = FindInvalidUtf8(body);
  return at == std::string_view::npos ? at : from + at;
}
#endif

// Counts the checked `part`, which holds `lineEnds` LFs, into the bytes, line ends and columns
// before the next part.
void TextChecker::Advance(std::string_view part, std::size_t lineEnds) {
  offset_ += part.size();
  if (!locate_) return;
  lines_ += lineEnds;
  const std::size_t lastEnd = part.rfind('\n');
  columns_ = lastEnd == std::string_view::npos ? columns_ + Characters(part)
                                               : Characters(part.substr(lastEnd + 1));
}

bool TextChecker::Check(std::string_view part, bool end, TextFault& fault) {
  // The part's LFs are counted as the NUL is looked for, for the lines before the next part.
  const NulSearch search = FindNul(part);
  const std::size_t nul = search.nul;
  std::size_t bad = std::string_view::npos;  // the first byte of UTF-8 that is not valid
#if !defined(_WIN32)
  if (encoding_ == Encoding::Utf8) {
    // The character that the last part began ends with this part's first bytes.
    std::size_t from = 0;
    if (!FinishCharacter(part, end, from, fault)) return false;
    bad = FindBadUtf8(part, end, from);
  }
#else
  (void)end;
#endif
  if (nul != std::string_view::npos && (bad == std::string_view::npos || nul < bad)) {
    Fault(part, nul, "a NUL byte, which a text cannot hold", fault);
    return false;
  }
  if (bad != std::string_view::npos) {
    char what[48];
    std::snprintf(what, sizeof what, "invalid UTF-8: byte 0x%02X",
                  static_cast<unsigned char>(part[bad]));
    Fault(part, bad, what, fault);
    return false;
  }
  Advance(part, search.lfsBefore);
  return true;
}

bool CheckText(std::string_view text, Encoding encoding, TextFault& fault) {
  TextChecker checker(encoding);
  return checker.Check(text, true, fault);
}

std::size_t WholeLines(std::string_view text, Newline newline) {
  std::size_t lf = text.rfind('\n');
  if (newline == Newline::CrLf) {
    while (lf != std::string_view::npos && (lf == 0 || text[lf - 1] != '\r')) {
      lf = lf == 0 ? std::string_view::npos : text.rfind('\n', lf - 1);
    }
  }
  return lf == std::string_view::npos ? 0 : lf + 1;
}

struct TextStream::State {
  State(const Module& m, std::vector<int> c, const TextOptions& o, ResultSink s)
      : module(m), commands(std::move(c)), options(o), sink(std::move(s)) {}

  bool Feed(char* text, std::size_t size, bool last, std::string& error);
  bool FeedPiece(char* text, std::size_t size, bool last, std::string& error);
  bool Flush(std::string& error);
  bool SettleLineEnds(std::string_view body, bool& lfToCrLf, std::string_view& source,
                      std::string& error);
  bool Prepare(std::string_view body, std::string_view source, bool lfToCrLf, bool last,
               char*& input, std::size_t& length, std::string& error);
  bool SortLineEnds(std::string_view body, bool& lfToCrLf, std::string_view& source,
                    std::string& error);
  bool ToLfLines(std::string_view body, LineEnds& lineEnds, std::string& error);
  bool RunStages(char* input, std::size_t length, bool last, const LineEnds*& ends, Bytes*& result,
                 std::string& error);
  bool JoinUnfinishedLine(const std::string& unfinished, std::string_view& in, std::string& error);
  bool RunStage(int index, char* input, std::string_view in, Bytes& into, std::string& error) const;
  void CarryUnfinishedLine(std::string& unfinished, Bytes& into, bool last,
                           const LineEnds*& lineEnds);
  bool KeepsOwnLineEnds(const LineEnds& lineEnds) const;
  bool SqueezesAsLfText(std::string_view body, bool last) const;
  bool RunsStraight(bool endsText, std::string_view body) const;
  bool SqueezeLfPiece(std::string_view body, std::string& error);
  void SetByteOrderMarkAside(std::string_view& body);
  const LineEnds& SqueezedLineEnds(std::size_t stage, std::string_view text, bool last,
                                   const LineEnds& own);
  bool DropsLastLine(std::size_t stage, std::string_view text) const;
  void Squeeze(std::size_t stage, std::string_view text, Bytes& into, bool last,
               const LineEnds*& lineEnds);
  bool Deliver(Bytes& result, const LineEnds& ends, std::string_view body, bool last,
               std::string& error);
  bool LineEnded() const;
  bool EndsWithOrdinaryCr(bool last) const;
  void DropAddedLineEnd(Bytes& result, bool last) const;
  bool Decode(std::string_view body, bool last, std::string_view& out, std::string& error);
  bool WriteHeldLineEnd(std::string& error);
  void HoldLineEnd(const LineEnds& lineEnds, std::string_view& out);
  void HoldAsciiCharacters(std::string_view body, bool last);
  void HoldCharacters(std::string held, bool joins);
  // The one of `ends` that `current` is not: where a stage that changes line ends notes them.
  LineEnds& OtherEnds(const LineEnds* current) { return current == &ends[0] ? ends[1] : ends[0]; }

  bool Folds() const {
    return std::find(commands.begin(), commands.end(), TEXTPLUG_FOLD) != commands.end();
  }

  const Module& module;
  std::vector<int> commands;
  TextOptions options;
  ResultSink sink;
  // UTF-8 for commands that only delete goes through the module masked byte for byte, which is
  // cheaper than a stand-in for every character.
#if !defined(_WIN32)
  const bool masked = options.encoding == Encoding::Utf8 && OnlyDeletes(commands);
  // Blank deletion alone touches no line end, so a part of whole lines has its blanks deleted
  // straight on the UTF-8, in one pass and without the module, as the masked way would.
  const bool deletesBlanksOnly =
      masked && commands.size() == 1 && commands[0] == TEXTPLUG_DELETE_BLANKS;
  // Tab expansion alone rewrites nothing but tabs, and trimming alone deletes nothing but the
  // white space at one end of each line: so the same goes for them, where an LF ends a line.
  const bool straightLines = options.encoding == Encoding::Utf8 &&
                             options.newline != Newline::CrLf && commands.size() == 1;
  const bool expandsTabsOnly = straightLines && commands[0] == TEXTPLUG_EXPAND_TABS;
  const bool trimsOnly = straightLines && (commands[0] == TEXTPLUG_TRIM_LEADING ||
                                           commands[0] == TEXTPLUG_TRIM_TRAILING);
  // Whether the parts of a piece run straight on the UTF-8, without the module. A piece of
  // ASCII goes to the module as it stands, which is as fast.
  bool RunsWithoutModule() const {
    return !asIs && (deletesBlanksOnly || expandsTabsOnly || trimsOnly);
  }
#endif
  // UTF-8 that the module can take as it stands: a piece of ASCII alone, whose bytes mean the
  // same in code page 932, and any text for squeezing alone, which looks at nothing but line ends
  // (and the byte before a line end never pairs with it).
  const bool squeezesOnly =
      !commands.empty() && std::all_of(commands.begin(), commands.end(), [](int command) {
        return command == TEXTPLUG_SQUEEZE_EMPTY;
      });
  bool asIs = false;  // the piece in hand goes to the module as its own bytes

  bool started = false;
  bool byteOrderMark = false;  // still to be written
  int firstLineEnd = -1;       // the text's first line end: -1 none yet, 0 CR LF, 1 LF
  std::string tail;            // the text's last two bytes so far
  // Each command's carry from one piece to the next: folding's unfinished line, and for squeezing
  // whether the last piece ended in an empty line, and in a lone one marked kMayMerge.
  std::vector<std::string> unfinishedLines = std::vector<std::string>(commands.size());
  std::vector<char> afterEmptyLine = std::vector<char>(commands.size());
  std::vector<char> tentativeRun = std::vector<char>(commands.size());
  bool mergedAcross = false;  // this piece went on with a run that a kMayMerge line began
  std::string heldLineEnd;    // the kMayMerge line's own line end, not yet written
  // The characters of the UTF-8 text that folding's unfinished line holds: the result of the
  // next piece takes them first.
  std::string heldCharacters;
  // Whether the piece, and the held characters, may hold a code point that joins its neighbours
  // in one character; masked, whether a space of the piece is part of a larger character.
  bool pieceJoins = true;
  bool heldJoins = false;
#if !defined(_WIN32)
  GivenText given;          // the module's bytes for the piece's text
  bool givenWhole = false;  // and they are those of the piece as it came
#endif
  // Whether squeezing dropped the text's last line, when that line had no line end: the result
  // then ends with a line that had one, and keeps it.
  bool lastLineDropped = false;

  LineEnds ends[2];
  Bytes normalized;
  Bytes converted;
  Bytes joined;
  Bytes buffers[2];
  Bytes original;
  Bytes decoded;

#if !defined(_WIN32)
  // A large piece of UTF-8 for commands that each keep every line a line of its own goes the
  // whole way in parts, a run of whole lines to each core (host/parallel.h): each part has its
  // own module bytes, results and UTF-8 again.
  struct Part {
    std::string_view source;  // what its module bytes are made from: its lines as the piece's are
    std::string_view body;    // its characters, in the piece
    LineEnds ends;            // how its lines end
    Bytes converted;
    Bytes buffers[2];
    Bytes decoded;
    Bytes characters;                // its characters, where the caller's buffer may go first
    bool joins = true;               // whether a code point of the part may join another
    const char* fault = nullptr;     // why the part did not come back, if it did not
    const Module* module = nullptr;  // the instance of the module that runs its commands
  };
  std::size_t CutIntoParts(std::string_view body, std::string_view source);
  void StartWorkers();
  void LoadInstances(std::size_t count);
  bool RunPart(bool lfToCrLf, bool endsText, Part& part) const;
  bool RunStraight(Part& part) const;
  // Folding alone goes straight on UTF-8 (host/utf8_fold.h), where an LF ends a line, from the
  // text's first piece that is not ASCII, and from then on for every piece, until one holds a
  // character that goes the module's way: that piece, and every piece after it, go the module's
  // way, through stand-ins. While pieces fold straight, `unfinishedLines` holds the UTF-8 of
  // folding's unfinished line.
  const bool foldsStraightly = options.encoding == Encoding::Utf8 &&
                               options.newline != Newline::CrLf && commands.size() == 1 &&
                               commands[0] == TEXTPLUG_FOLD;
  bool foldingStraight = false;   // the pieces so far went straight
  bool foldedByStandIns = false;  // a piece went to the module through stand-ins
  std::size_t straightColumns = 0;
  std::vector<unsigned char> foldSums;
  std::vector<unsigned char> foldTabs;
  std::vector<std::size_t> stretchLfs;
  std::vector<std::size_t> foldBreaks;
  enum class Went { kStraight, kTheModulesWay, kWrong };
  Went FoldStraight(std::string_view body, bool last, std::string& error);
  Went GiveFolded(std::string_view body, bool last, std::size_t columns, Bytes& into,
                  std::string& error);
  bool FoldsStraight() const;
  void NoteWayOfFolding();
  bool FoldInStretches(std::string_view body, std::size_t& columns, Bytes& into);
  bool RunInParts(std::size_t count, bool lfToCrLf, bool last, std::string& error);
  // Folding runs its lines on as one stream, so the module folds the piece whole; but its
  // conversions, which cost more, go part by part on the cores both ways.
  bool FoldInParts(std::size_t count, bool lfToCrLf, bool last, std::string& error);
  bool EncodeParts(std::size_t count, bool lfToCrLf, bool keepCharacters,
                   std::vector<std::size_t>& kept, std::string& error);
  struct FoldedLineEnds {
    bool lfToCrLf;  // the module was given the LFs of the text as CR LF
    bool lf;        // the folded lines end with LF
    bool given;     // the module's bytes stand for the characters as they are in the piece
  };
  // A piece that the module has folded, on its way back to UTF-8: the cores turn it back while
  // the module folds the next piece, and its results go to the sink before that piece's.
  struct FoldedPiece {
    bool waiting = false;  // a piece is in hand
    bool started = false;  // and the cores have begun to turn it back
    bool last = false;     // it ends the text
    bool joins = true;     // a code point of the piece may join another
    std::vector<Part> parts;
    std::size_t count = 0;
    Bytes folded;
    std::vector<Bytes> decoded;     // each part's cut in UTF-8 again: one set serves every piece
    std::vector<std::size_t> cuts;  // where each part's characters end in `folded`
    FoldedLineEnds lineEnds{};
    // Once begun: whether a code point of the piece or of the held characters before it may join
    // another, how many characters were held, which part's cut ends the folded text, how many
    // parts go to the sink, and how many characters that cut took.
    bool joinsHeld = true;
    std::size_t held = 0;
    std::size_t cut = 0;
    std::size_t sent = 0;
    std::size_t used = 0;
    std::function<void(std::size_t)> task;
  };
  void KeepFolded(std::size_t count, Bytes& folded, std::vector<std::size_t>& cuts,
                  FoldedLineEnds lineEnds, bool last);
  bool ReadyDecoding(std::string& error);
  bool FinishDecoding(std::string& error);
  std::string_view FoldedCharacters(std::size_t k) const;
  // One part's cut of the folded text, and what it is turned back into UTF-8 against.
  struct FoldedPart {
    char* lines;  // the cut, whose line ends are made the text's in place
    std::size_t size;
    std::string_view characters;  // the characters it takes
    std::size_t givenFrom;        // the first of them that the part's module bytes stand for
    std::size_t* used;            // for the cut that ends the folded text: how many it took
  };
  static void DecodePart(const FoldedPart& part, FoldedLineEnds lineEnds, bool joins, Part& from,
                         Bytes& into);
  static bool PartsFault(const std::vector<Part>& of, std::size_t count, std::string& error);
  bool SinkParts(std::size_t count, const std::function<std::string_view(std::size_t)>& result,
                 std::string& error);
  const bool foldsAlone = commands.size() == 1 && commands[0] == TEXTPLUG_FOLD;
  const bool keepsLines = std::all_of(commands.begin(), commands.end(), [](int command) {
    return command >= 0 && command < TEXTPLUG_COMMAND_COUNT &&
           TextplugCommands[command].scope == TEXTPLUG_SCOPE_LINE;
  });
  std::vector<Part> parts;
  // Folding's run: the parts of a piece to the module's bytes, then those of the one before back.
  std::function<void(std::size_t)> partTasks;
  FoldedPiece folding;  // before the workers, which may turn it back, so that they go first
  std::unique_ptr<WorkerPool> workers;
  // The module keeps state while a command runs, so calls into one instance never overlap: each
  // part after the first runs on an instance of its own where one could be loaded, and those
  // that share the first take turns.
  std::vector<std::unique_ptr<Module>> instances;
  bool sharesModule = true;     // more than one of the parts in hand run on the module loaded
  std::size_t partedBytes = 0;  // of the text, gone in parts
  mutable std::mutex moduleCalls;
#endif
};

TextStream::TextStream(const Module& module, std::vector<int> commands, const TextOptions& options,
                       ResultSink sink)
    : state_(std::make_unique<State>(module, std::move(commands), options, std::move(sink))) {}

TextStream::~TextStream() = default;

bool TextStream::Feed(char* text, std::size_t size, bool last, std::string& error) {
  return state_->Feed(text, size, last, error);
}

bool TextStream::Flush(std::string& error) { return state_->Flush(error); }

// Copies the piece `body`, whose lines end some with CR LF and some with a bare LF, into
// `normalized` as LF text, each line's own end noted in `lineEnds`.
bool TextStream::State::ToLfLines(std::string_view body, LineEnds& lineEnds, std::string& error) {
  if (!normalized.Reserve(body.size() + 1)) {
    error = "not enough memory";
    return false;
  }
  normalized.Resize(CrLfToLfNoting(body, normalized.data(), lineEnds.each));
  return true;
}

// In Auto mode, where both CR LF and a bare LF end a line: notes the text's first line end, and
// how the piece `body`'s lines end. `lfToCrLf` becomes whether the module needs its bare LFs made
// CR LFs; when the lines end both ways, `source` becomes the piece as LF text, each line's own end
// noted in ends[0].
bool TextStream::State::SortLineEnds(std::string_view body, bool& lfToCrLf,
                                     std::string_view& source, std::string& error) {
  // The text's first line end is the one folding uses.
  if (const std::size_t lf = firstLineEnd < 0 ? body.find('\n') : std::string_view::npos;
      lf != std::string_view::npos) {
    firstLineEnd = lf > 0 && body[lf - 1] == '\r' ? 0 : 1;
  }
  // A piece starts after a line end, so an LF at its start is a bare one. Most text has no CR at
  // all, which a look for one tells sooner than a count of the line ends.
  const bool anyCr = body.find('\r') != std::string_view::npos;
  const LineEndTally tally = anyCr ? CountLineEnds(body) : LineEndTally{};
  const bool bare = anyCr ? tally.lfs > tally.crLfs : body.find('\n') != std::string_view::npos;
  const bool crLf = tally.crLfs > 0;
  lfToCrLf = bare;
  // A CR that is the text's last byte ends its line too, and comes back as a CR LF.
  if (!bare || (!crLf && !EndsWith(body, "\r"))) return true;
  // Each line keeps its own: the text goes on as LF text, the CR LFs noted line by line.
  ends[0].mixed = true;
  if (!ToLfLines(body, ends[0], error)) return false;
  source = normalized.view();
  return true;
}

// How the lines of the piece `body` go to the module, which takes CR LF alone: whether its bare
// LFs become CR LFs, and the text that goes (the piece, or it as LF text when its lines end both
// ways). The lines' own ends go to ends[0].
bool TextStream::State::SettleLineEnds(std::string_view body, bool& lfToCrLf,
                                       std::string_view& source, std::string& error) {
  LineEnds& lineEnds = ends[0];
  lineEnds.mixed = false;
  lineEnds.each.clear();
  source = body;
  lfToCrLf = options.newline == Newline::Lf;
  if (options.newline == Newline::Auto) {
    if (!SortLineEnds(body, lfToCrLf, source, error)) return false;
  } else if (firstLineEnd < 0) {
    firstLineEnd = lfToCrLf ? 1 : 0;
  }
  lineEnds.lf = lfToCrLf && !lineEnds.mixed;
  return true;
}

// Gives the piece `body`, as `source` with its line ends settled, to the module in its form: code
// page 932 with CR LF line ends.
bool TextStream::State::Prepare(std::string_view body, std::string_view source, bool lfToCrLf,
                                bool last, char*& input, std::size_t& length, std::string& error) {
  const bool utf8 = options.encoding == Encoding::Utf8 && !asIs;
  if (!utf8 && !lfToCrLf) {
    input = const_cast<char*>(source.data());  // as it is: the caller's bytes, lent a NUL
    length = source.size();
    return true;
  }
  converted.Resize(0);
  bool ok = false;
#if !defined(_WIN32)
  if (!utf8) {
    ok = WithCrLf(source, converted);
  } else {
    ok = masked ? MaskForModule(source, lfToCrLf, converted, &pieceJoins)
                : EncodeForModule(source, lfToCrLf, converted, &pieceJoins);
  }
#else
  (void)body;
  ok = WithCrLf(source, converted);
#endif
  const std::size_t own = converted.size();
  if (ok && EndsWithOrdinaryCr(last)) ok = converted.Append(kCrLf);
  if (!ok) {
    error = "not enough memory";
    return false;
  }
#if !defined(_WIN32)
  if (utf8) {
    // The module's bytes stand for the piece itself, but where its lines' ends were made alike.
    given = {converted.view().substr(0, own), 0, lfToCrLf};
    givenWhole = !masked && source.data() == body.data();
  }
#else
  (void)own;
#endif
  input = converted.data();
  length = converted.size();
  return true;
}

// Folding's unfinished line goes on where it stopped: before this piece `in`, with the line end
// that ended the last piece between them, in `joined`, which `in` then views.
bool TextStream::State::JoinUnfinishedLine(const std::string& unfinished, std::string_view& in,
                                           std::string& error) {
  if (unfinished.empty()) return true;
  joined.Resize(0);
  if (!joined.Append(unfinished) || !joined.Append(kCrLf) || !joined.Append(in)) {
    error = "not enough memory";
    return false;
  }
  in = joined.view();
  return true;
}

// Runs command `index` on the module's text `in` into `into`. When `in` is the caller's bytes at
// `input`, the byte after them is lent to the NUL that the module needs meanwhile.
bool TextStream::State::RunStage(int index, char* input, std::string_view in, Bytes& into,
                                 std::string& error) const {
  bool ran = false;
  if (in.data() == input && !in.empty()) {
    const char after = input[in.size()];
    input[in.size()] = '\0';
    ran = RunCommand(module, index, in.data(), in.size(), into);
    input[in.size()] = after;
  } else {
    ran = RunCommand(module, index, in.empty() ? "" : in.data(), in.size(), into);
  }
  if (!ran) error = "not enough memory for the result";
  return ran;
}

// After folding: the lines it made take the text's first line end, and but at the text's end its
// last line, unfinished, leaves the result for `unfinished`, to go on in the next piece.
void TextStream::State::CarryUnfinishedLine(std::string& unfinished, Bytes& into, bool last,
                                            const LineEnds*& lineEnds) {
  lastLineDropped = false;  // the text's last characters end folding's last line
  LineEnds& made = OtherEnds(lineEnds);
  made.mixed = false;
  made.each.clear();
  // A text with no line end at all: UTF-8 text is taken as LF text, code page 932 as CR LF.
  made.lf = firstLineEnd == 1 || (firstLineEnd < 0 && options.encoding == Encoding::Utf8 &&
                                  options.newline == Newline::Auto);
  lineEnds = &made;
  unfinished.clear();
  if (last || into.size() == 0) return;
  const std::string_view lines = into.view().substr(0, into.size() - kCrLf.size());
  const std::size_t lastEnd = lines.rfind(kCrLf);
  const std::size_t start = lastEnd == std::string_view::npos ? 0 : lastEnd + kCrLf.size();
  unfinished.assign(lines.substr(start));
  into.Resize(start);
}

// Whether squeezing's result must note its lines' ends one by one: when they are not all alike,
// or all alike but not the text's first line end, which a run merged into one empty line takes.
bool TextStream::State::KeepsOwnLineEnds(const LineEnds& lineEnds) const {
  return lineEnds.mixed || (options.newline == Newline::Auto && firstLineEnd >= 0 &&
                            lineEnds.lf != (firstLineEnd == 1));
}

// The line ends of squeezing's result, from its input `text` whose lines end as `own` says: a
// line that stays keeps its line end, but the empty line that a run of them comes down to takes
// the text's first line end. A run of one line at the piece's end may go on in the next piece,
// which settles its line end (kMayMerge).
const LineEnds& TextStream::State::SqueezedLineEnds(std::size_t stage, std::string_view text,
                                                    bool last, const LineEnds& own) {
  LineEnds& kept = OtherEnds(&own);
  kept.mixed = true;
  kept.each.clear();
  const std::uint8_t first = firstLineEnd == 1 ? 1 : 0;
  bool afterEmpty = afterEmptyLine[stage] != 0;
  std::size_t runStart = std::string_view::npos;  // the kept line of a run of one so far
  std::size_t line = 0;
  for (std::size_t at = 0, lf = text.find('\n'); lf != std::string_view::npos;
       at = lf + 1, lf = text.find('\n', at), ++line) {
    const bool empty = lf == at + 1;
    if (!empty || !afterEmpty) {
      runStart = empty ? kept.each.size() : std::string_view::npos;
      kept.each.push_back(OwnLineEnd(own, line));
    } else if (runStart != std::string_view::npos) {
      kept.each[runStart] = first;
      runStart = std::string_view::npos;
    }
    afterEmpty = empty;
  }
  if (!last && runStart != std::string_view::npos && runStart + 1 == kept.each.size() &&
      kept.each[runStart] != first) {
    kept.each[runStart] |= kMayMerge;
    tentativeRun[stage] = 1;
  }
  return kept;
}

// Whether squeezing drops the text's last line, `text` being its last piece's input: that line,
// empty by now, goes if the line before it was empty too. A CR that is the text's last byte ends
// its line as a CR LF does.
bool TextStream::State::DropsLastLine(std::size_t stage, std::string_view text) const {
  const std::string_view end = EndsWith(text, kCrLf) ? kCrLf : EndsWith(text, "\r") ? "\r" : "";
  const std::string_view lines = text.substr(0, text.size() - end.size());
  if (end.empty() || (!lines.empty() && !EndsWith(lines, kCrLf))) return false;
  if (lines.empty()) return afterEmptyLine[stage] != 0;
  const std::string_view before =
      lines.substr(0, lines.size() - std::min(lines.size(), kCrLf.size()));
  return before.empty() || EndsWith(before, kCrLf);
}

// After squeezing, whose input was `text`: a run of empty lines that the last piece ended in goes
// on in this one, the lines' own ends are noted where they must be, and the carry to the next
// piece is whether this one ended in an empty line.
void TextStream::State::Squeeze(std::size_t stage, std::string_view text, Bytes& into, bool last,
                                const LineEnds*& lineEnds) {
  if (afterEmptyLine[stage] != 0 && StartsWith(into.view(), kCrLf)) {
    // The run of empty lines began in the last piece, which kept its first line.
    std::memmove(into.data(), into.c_str() + kCrLf.size(), into.size() - kCrLf.size());
    into.Resize(into.size() - kCrLf.size());
  }
  // A run of one empty line that ended the last piece goes on.
  if (tentativeRun[stage] != 0 && StartsWith(text, kCrLf)) mergedAcross = true;
  tentativeRun[stage] = 0;
  if (KeepsOwnLineEnds(*lineEnds)) lineEnds = &SqueezedLineEnds(stage, text, last, *lineEnds);
  if (last && !lastLineDropped) lastLineDropped = DropsLastLine(stage, text);
  if (!text.empty()) afterEmptyLine[stage] = EndsWithEmptyLine(text) ? 1 : 0;
}

// Runs the commands in order on the module's text at `input`; the result is left in one of
// `buffers`, and how its lines end in `ends`.
bool TextStream::State::RunStages(char* input, std::size_t length, bool last,
                                  const LineEnds*& lineEnds, Bytes*& result, std::string& error) {
  std::string_view in(input, length);
  lineEnds = &ends[0];
  result = nullptr;
  for (std::size_t stage = 0; stage < commands.size(); ++stage) {
    const int index = commands[stage];
    Bytes& into = result == &buffers[0] ? buffers[1] : buffers[0];
    if (index == TEXTPLUG_FOLD && !JoinUnfinishedLine(unfinishedLines[stage], in, error)) {
      return false;
    }
    if (!RunStage(index, input, in, into, error)) return false;
    if (index == TEXTPLUG_FOLD) {
      CarryUnfinishedLine(unfinishedLines[stage], into, last, lineEnds);
    } else if (index == TEXTPLUG_SQUEEZE_EMPTY) {
      Squeeze(stage, in, into, last, lineEnds);
    }
    result = &into;
    in = into.view();
  }
  return true;
}

// In Lf mode a CR is an ordinary byte, but the module takes a CR that ends its text for a line
// end: when the text ends with one, the module's text gets a line end after it, which
// DropAddedLineEnd takes away again. Whether that is so for the piece, `last` when it ends the
// text.
bool TextStream::State::EndsWithOrdinaryCr(bool last) const {
  return last && options.newline == Newline::Lf && EndsWith(tail, "\r");
}

// Whether the text so far ends with a line end, by its last two bytes.
bool TextStream::State::LineEnded() const {
  return options.newline == Newline::Lf
             ? EndsWith(tail, "\n")
             : EndsWith(tail, "\r") || EndsWith(tail, "\r\n") ||
                   (options.newline == Newline::Auto && EndsWith(tail, "\n"));
}

#if !defined(_WIN32)
namespace {

// The cores that take parts besides the caller's, of at most `cores` in all (0: up to four, which
// a piece of a megabyte keeps busy).
unsigned Helpers(unsigned cores) {
  static const unsigned processors = UsableProcessors();
  const unsigned most = std::min(processors, cores == 0 ? 4U : cores);
  return most < 2 ? 0U : most - 1;
}

}  // namespace

// Cuts the piece `body`, whose lines go to the module as `source` (the piece, or it as LF text
// when its lines end both ways), into the parts that go the whole way on their own, and returns
// how many: UTF-8, for commands that each keep every line a line of its own, or converted for
// folding alone. One part is the whole piece.
std::size_t TextStream::State::CutIntoParts(std::string_view body, std::string_view source) {
  const unsigned helpers = Helpers(options.cores);
  if (options.encoding != Encoding::Utf8 || !(keepsLines || (foldsAlone && !asIs)) ||
      helpers == 0) {
    return 1;
  }
  const std::vector<std::size_t> starts =
      LineParts(source, helpers + 1, options.leastPart, options.newline == Newline::CrLf);
  const std::size_t count = starts.size();
  if (count < 2) return 1;
  if (parts.size() < count) parts.resize(count);
  std::size_t line = 0;  // the part's first line in the piece
  std::size_t at = 0;    // and its first byte
  for (std::size_t k = 0; k < count; ++k) {
    Part& part = parts[k];
    const std::size_t end = k + 1 < count ? starts[k + 1] : source.size();
    part.source = source.substr(starts[k], end - starts[k]);
    part.ends.lf = ends[0].lf;
    part.ends.mixed = ends[0].mixed;
    part.ends.each.clear();
    std::size_t length = part.source.size();
    if (ends[0].mixed) {
      // Each line's own end: a CR LF in the piece where the LF text has an LF.
      const std::size_t lines = CountLineEnds(part.source).lfs;
      const auto first = ends[0].each.begin() + static_cast<std::ptrdiff_t>(line);
      part.ends.each.assign(first, first + static_cast<std::ptrdiff_t>(lines));
      length +=
          static_cast<std::size_t>(std::count(part.ends.each.begin(), part.ends.each.end(), 0));
      line += lines;
    }
    part.body = k + 1 < count ? body.substr(at, length) : body.substr(at);
    at += length;
  }
  return count;
}

// Whether the part whose text is `body` runs straight on the UTF-8. The text's last line, where
// it ends without a line end or with a CR, goes the module's way, which settles how such a line
// ends.
bool TextStream::State::RunsStraight(bool endsText, std::string_view body) const {
  return RunsWithoutModule() && (!endsText || EndsWith(body, "\n"));
}

// Deletes the blanks of `part`, expands its tabs or trims its lines, straight, into part.decoded.
bool TextStream::State::RunStraight(Part& part) const {
  part.decoded.Resize(0);
  bool made = false;
  if (deletesBlanksOnly) {
    made = DeleteBlanksInUtf8(part.body, part.decoded);
  } else if (expandsTabsOnly) {
    made = ExpandTabsInUtf8(part.body, part.decoded);
  } else {
    made = TrimInUtf8(part.body,
                      commands[0] == TEXTPLUG_TRIM_LEADING ? TrimEnd::Leading : TrimEnd::Trailing,
                      options.newline == Newline::Auto, part.decoded);
  }
  part.fault = made ? nullptr : "not enough memory";
  return made;
}

namespace {

constexpr std::size_t kStretchBlocks = 2048;  // the blocks that a core takes at a time

// The most breaks that folding makes in `size` bytes after an unfinished line: a line that it
// ends holds at least 66 columns, and a byte takes at most six (a tab).
std::size_t FoldBreaksAtMost(std::size_t size) { return size / 11 + 2; }

// The stretches of a piece's blocks on their way to being folded: measured by the cores in
// order, broken in order by one thread, which measures too while the next it needs is not ready,
// and copied by the cores as they are broken, each to where its result starts.
class StretchFolding {
 public:
  StretchFolding(std::string_view body, const FoldMeasures& measures, std::vector<std::size_t>& lfs,
                 const std::vector<std::size_t>& breaks, char* out)
      : body_(body),
        blocks_((body.size() + kFoldBlock - 1) / kFoldBlock),
        count_((blocks_ + kStretchBlocks - 1) / kStretchBlocks),
        measures_(measures),
        lfs_(lfs),
        breaks_(breaks),
        out_(out),
        state_(new std::atomic<unsigned char>[count_]()),
        starts_(count_ + 1),
        breaksBefore_(count_ + 1) {
    lfs_.assign(count_, 0);
  }

  std::size_t count() const { return count_; }
  std::size_t Blocks(std::size_t k) const { return std::min(blocks_, (k + 1) * kStretchBlocks); }

  // What a core does: measures stretches while any is left, then copies those broken, until
  // every stretch is copied or one goes the module's way.
  void Work() {
    while (!refused_.load(std::memory_order_relaxed) &&
           copied_.load(std::memory_order_acquire) < count_) {
      if (!MeasureNext() && !CopyNext()) std::this_thread::yield();
    }
  }

  // Measures the next stretch that no core has taken; false when none is left.
  bool MeasureNext() {
    if (next_.load(std::memory_order_relaxed) >= count_) return false;
    const std::size_t k = next_.fetch_add(1, std::memory_order_relaxed);
    if (k >= count_) return false;
    bool measured = false;
    if (!refused_.load(std::memory_order_relaxed)) {
      try {
        measured = MeasureForFold(body_, k * kStretchBlocks, Blocks(k), measures_, lfs_[k]);
      } catch (...) {
      }
    }
    if (!measured) Refuse();
    state_[k].store(measured ? kMeasured : kRefused, std::memory_order_release);
    return true;
  }

  // Whether stretch `k` is measured, once it is, or goes the module's way; meanwhile this thread
  // measures a stretch ahead, or waits.
  bool Measured(std::size_t k) {
    unsigned char state = kWaiting;
    while ((state = state_[k].load(std::memory_order_acquire)) == kWaiting) {
      if (!MeasureNext()) std::this_thread::yield();
    }
    return state == kMeasured;
  }

  // Stretch `k` is broken, its breaks those of `breaks` so far: its result starts after the
  // stretches' before it, and theirs less their LFs and with a byte for each break.
  void Broken(std::size_t k) {
    breaksBefore_[k + 1] = breaks_.size();
    const std::size_t bytes = std::min(body_.size(), (k + 1) * kStretchBlocks * kFoldBlock) -
                              k * kStretchBlocks * kFoldBlock;
    starts_[k + 1] = starts_[k] + bytes - lfs_[k] + breaksBefore_[k + 1] - breaksBefore_[k];
    broken_.store(k + 1, std::memory_order_release);
  }

  // Copies the next stretch that is broken and that no core has taken; false when there is none
  // yet.
  bool CopyNext() {
    std::size_t k = copyNext_.load(std::memory_order_relaxed);
    while (k < broken_.load(std::memory_order_acquire)) {
      if (copyNext_.compare_exchange_weak(k, k + 1, std::memory_order_relaxed)) {
        const std::size_t from = k * kStretchBlocks * kFoldBlock;
        const std::size_t to = std::min(body_.size(), from + kStretchBlocks * kFoldBlock);
        const std::size_t* const breaks = breaks_.data();
        CopyFolded(body_, from, to, breaks + breaksBefore_[k], breaks + breaksBefore_[k + 1],
                   out_ + starts_[k]);
        copied_.fetch_add(1, std::memory_order_release);
        return true;
      }
    }
    return false;
  }

  // Copies what is left with the cores, and waits for them; returns the size of the result.
  std::size_t FinishCopies() {
    while (copied_.load(std::memory_order_acquire) < count_) {
      if (!CopyNext()) std::this_thread::yield();
    }
    return starts_[count_];
  }

  // No stretch is measured from now on, and the cores stop.
  void Refuse() { refused_.store(true, std::memory_order_relaxed); }

 private:
  static constexpr unsigned char kWaiting = 0;
  static constexpr unsigned char kMeasured = 1;
  static constexpr unsigned char kRefused = 2;  // it goes the module's way

  std::string_view body_;
  std::size_t blocks_;
  std::size_t count_;
  const FoldMeasures& measures_;
  std::vector<std::size_t>& lfs_;
  const std::vector<std::size_t>& breaks_;
  char* out_;
  std::unique_ptr<std::atomic<unsigned char>[]> state_;
  std::vector<std::size_t> starts_;        // where each stretch's result starts in `out_`
  std::vector<std::size_t> breaksBefore_;  // the breaks before each stretch
  std::atomic<std::size_t> next_{0};       // the next stretch to measure
  std::atomic<std::size_t> broken_{0};     // the stretches broken
  std::atomic<std::size_t> copyNext_{0};   // the next stretch to copy
  std::atomic<std::size_t> copied_{0};
  std::atomic<bool> refused_{false};
};

}  // namespace

// Whether the piece in hand may fold straight: unless a piece went the module's way through
// stand-ins, or the text's first line end is a CR LF, which the lines folding makes take, from
// the first piece that is not ASCII (`asIs` being whether it is) on.
bool TextStream::State::FoldsStraight() const {
  return foldsStraightly && !foldedByStandIns && firstLineEnd != 0 && (foldingStraight || !asIs);
}

// Notes whether the piece in hand, which goes the module's way, goes through stand-ins.
void TextStream::State::NoteWayOfFolding() {
  foldedByStandIns = foldedByStandIns || (Folds() && options.encoding == Encoding::Utf8 && !asIs);
}

// Folds the piece `body` straight where it can go so, and gives the lines it fills to the sink.
// Where it goes the module's way after pieces that went straight, their unfinished line goes to
// the module as its stand-ins, and the characters held for the way back are the text's.
TextStream::State::Went TextStream::State::FoldStraight(std::string_view body, bool last,
                                                        std::string& error) {
  if (!FoldsStraight()) return Went::kTheModulesWay;
  std::string& unfinished = unfinishedLines[0];
  // Pieces of ASCII before went to the module as they stand, and so did their unfinished line.
  std::size_t columns = 0;
  if (foldingStraight) {
    columns = straightColumns;
  } else if (unfinished.find_first_of(std::string_view("\r\0", 2)) == std::string::npos) {
    columns = AsciiLineColumns(unfinished);
  } else {
    return Went::kTheModulesWay;
  }
  Bytes& into = buffers[0];
  into.Resize(0);
  if (!into.Append(unfinished) ||
      !into.Reserve(unfinished.size() + body.size() + FoldBreaksAtMost(body.size()) + 1)) {
    error = "not enough memory";
    return Went::kWrong;
  }
  if (FoldInStretches(body, columns, into)) return GiveFolded(body, last, columns, into, error);
  if (!foldingStraight) return Went::kTheModulesWay;
  // The module goes on with the unfinished line as its stand-ins.
  foldingStraight = false;
  Bytes standIns;
  if (!EncodeForModule(unfinished, false, standIns)) {
    error = "not enough memory";
    return Went::kWrong;
  }
  unfinished.assign(standIns.view());
  return Went::kTheModulesWay;
}

// Gives the lines of the piece `body` that folding straight filled, in `into`, to the sink, and
// holds its unfinished line, of `columns` columns, for the next piece.
TextStream::State::Went TextStream::State::GiveFolded(std::string_view body, bool last,
                                                      std::size_t columns, Bytes& into,
                                                      std::string& error) {
  std::string& unfinished = unfinishedLines[0];
  foldingStraight = true;
  straightColumns = columns;
  if (firstLineEnd < 0 && body.find('\n') != std::string_view::npos) firstLineEnd = 1;
  std::string_view lines = into.view();
  if (last) {
    // The last line ends as the text does: with a line end where the text has one.
    if (columns > 0 && LineEnded() && !into.Append("\n")) {
      error = "not enough memory";
      return Went::kWrong;
    }
    lines = into.view();
    unfinished.clear();
  } else {
    const std::size_t lf = lines.rfind('\n');
    const std::size_t kept = lf == std::string_view::npos ? 0 : lf + 1;
    unfinished.assign(lines.substr(kept));
    lines = lines.substr(0, kept);
    // What the way back would hold, should the next piece go the module's way: the text from
    // the unfinished line's first character on, with the line ends that end the clusters
    // beside them.
    std::string held;
    if (foldBreaks.empty()) held = heldCharacters;
    held.append(body.substr(foldBreaks.empty() ? 0 : foldBreaks.back()));
    HoldCharacters(std::move(held), false);
  }
  if (byteOrderMark && !sink(kByteOrderMark, error)) return Went::kWrong;
  byteOrderMark = false;
  return sink(lines, error) ? Went::kStraight : Went::kWrong;
}

// Folds the piece `body` straight after what `into` holds, from `columns` on: measured a
// stretch of its blocks on each core, its breaks found in order on this thread as the
// stretches come, and copied by the cores as they are broken. False where the piece goes the
// module's way, with `into` and `columns` of no use.
bool TextStream::State::FoldInStretches(std::string_view body, std::size_t& columns, Bytes& into) {
  const std::size_t blocks = (body.size() + kFoldBlock - 1) / kFoldBlock;
  if (foldSums.size() < blocks * kFoldBlock) {
    foldSums.resize(blocks * kFoldBlock);
    foldTabs.resize(blocks);
  }
  // The breaks' list never moves while the cores copy with it.
  const std::size_t before = into.size();
  foldBreaks.clear();
  foldBreaks.reserve(FoldBreaksAtMost(body.size()));
  const FoldMeasures measures = {foldSums.data(), foldTabs.data()};
  StretchFolding stretches(body, measures, stretchLfs, foldBreaks, into.data() + before);
  const std::function<void(std::size_t)> work = [&stretches](std::size_t) { stretches.Work(); };
  const std::size_t count = stretches.count();
  const unsigned helpers = count > 1 ? Helpers(options.cores) : 0;
  if (helpers > 0) {
    StartWorkers();
    workers->Start(std::min<std::size_t>(helpers, count - 1), work);
  }
  bool taken = true;
  for (std::size_t k = 0; k < count && taken; ++k) {
    taken = stretches.Measured(k);
    if (taken) {
      FindFoldBreaks(body, k * kStretchBlocks, stretches.Blocks(k), measures, columns, foldBreaks);
      stretches.Broken(k);
    }
  }
  if (taken) {
    into.Resize(before + stretches.FinishCopies());
  } else {
    stretches.Refuse();
  }
  if (helpers > 0) workers->Finish();
  return taken;
}

// One part of a piece the whole way: to the module's bytes, through the commands, and back to
// UTF-8 in part.decoded, as Prepare, RunStages and Deliver take a whole piece; `endsText` when
// the part ends the text.
bool TextStream::State::RunPart(bool lfToCrLf, bool endsText, Part& part) const {
  if (RunsStraight(endsText, part.body)) return RunStraight(part);
  part.fault = "not enough memory";
  part.converted.Resize(0);
  bool joins = true;
  // A piece of ASCII goes as it stands but for its line ends, and comes back so.
  const bool made =
      asIs ? (lfToCrLf ? WithCrLf(part.source, part.converted) : part.converted.Append(part.source))
      : masked ? MaskForModule(part.source, lfToCrLf, part.converted, &joins)
               : EncodeForModule(part.source, lfToCrLf, part.converted, &joins);
  const std::size_t own = part.converted.size();
  if (!made || (EndsWithOrdinaryCr(endsText) && !part.converted.Append(kCrLf))) return false;
  std::string_view in = part.converted.view();
  Bytes* result = nullptr;
  {
    std::unique_lock<std::mutex> lock(moduleCalls, std::defer_lock);
    if (sharesModule && part.module == &module) lock.lock();
    for (const int index : commands) {
      Bytes& into = result == &part.buffers[0] ? part.buffers[1] : part.buffers[0];
      if (!RunCommand(*part.module, index, in.empty() ? "" : in.data(), in.size(), into)) {
        return false;
      }
      result = &into;
      in = into.view();
    }
  }
  DropAddedLineEnd(*result, endsText);
  RestoreLineEnds(*result, part.ends);
  if (asIs) {
    std::swap(part.decoded, *result);
    part.fault = nullptr;
    return true;
  }
  part.decoded.Resize(0);
  if (!(masked ? ReserveUnmasked(part.decoded, result->view())
               : ReserveDecoded(part.decoded, result->view(), part.body))) {
    return false;  // the fault says so already
  }
  const GivenText partGiven = {part.converted.view().substr(0, own), 0, lfToCrLf};
  const bool fits = masked ? UnmaskFromModule(result->view(), part.body, part.decoded, joins)
                           : DecodeFromModule(result->view(), part.body, part.decoded, nullptr,
                                              joins, part.ends.mixed ? nullptr : &partGiven);
  part.fault = fits ? nullptr : "the module's result does not match the text";
  return fits;
}

// Runs the piece in its `count` parts, each on a core, and gives their results to the sink in
// order.
bool TextStream::State::RunInParts(std::size_t count, bool lfToCrLf, bool last,
                                   std::string& error) {
  StartWorkers();
  // Parts that run straight need no module of their own.
  if (!RunsWithoutModule()) LoadInstances(count);
  // The parts that run on the module the host loaded take turns at it.
  sharesModule = false;
  for (std::size_t k = 0; k < count; ++k) {
    parts[k].module =
        k > 0 && k <= instances.size() && instances[k - 1] ? instances[k - 1].get() : &module;
    sharesModule = sharesModule || (k > 0 && parts[k].module == &module);
  }
  workers->Run(count, [&](std::size_t k) {
    try {
      RunPart(lfToCrLf, last && k + 1 == count, parts[k]);
    } catch (...) {
      parts[k].fault = "not enough memory";
    }
  });
  return !PartsFault(parts, count, error) &&
         SinkParts(
             count, [this](std::size_t k) { return parts[k].decoded.view(); }, error);
}

// The cores' threads, the first time a piece goes in parts.
void TextStream::State::StartWorkers() {
  if (!workers) workers = std::make_unique<WorkerPool>(Helpers(options.cores));
}

// Counts the `count` parts in hand, and once the text has gone in parts long enough, loads for
// each core after the first an instance of the module of its own, where one can be loaded.
void TextStream::State::LoadInstances(std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) partedBytes += parts[k].source.size();
  if (!instances.empty() || partedBytes < options.sharedModuleFor) return;
  for (unsigned k = 0; k < Helpers(options.cores); ++k) instances.push_back(module.Another());
}

// Whether one of the first `count` parts `of` a piece did not come back, and why in `error`.
bool TextStream::State::PartsFault(const std::vector<Part>& of, std::size_t count,
                                   std::string& error) {
  for (std::size_t k = 0; k < count; ++k) {
    if (of[k].fault != nullptr) {
      error = of[k].fault;
      return true;
    }
  }
  return false;
}

// Folds the piece with its conversions in its `count` parts: each part to the module's
// bytes on a core, the piece's bytes folded as one, the result cut where each part's characters
// end and each cut back to UTF-8 on a core, and the results to the sink in order. The way back
// waits for the next piece, so that the cores take it while the module folds that piece: unless
// the text ends here, the parts keep their characters, which the caller's buffer holds no longer.
bool TextStream::State::FoldInParts(std::size_t count, bool lfToCrLf, bool last,
                                    std::string& error) {
  // The unfinished line that goes on in this piece is the folded text's first bytes.
  const std::size_t carried = unfinishedLines[0].size();
  std::vector<std::size_t> cuts;  // where each part's characters end in the folded text
  if (!EncodeParts(count, lfToCrLf, !last, cuts, error)) return false;
  if (EndsWithOrdinaryCr(last) && !converted.Append(kCrLf)) {
    error = "not enough memory";
    return false;
  }
  const LineEnds* lineEnds = nullptr;
  Bytes* result = nullptr;
  mergedAcross = false;
  if (!RunStages(converted.data(), converted.size(), last, lineEnds, result, error)) return false;
  DropAddedLineEnd(*result, last);
  const std::string_view folded = result->view();
  KeptBytes places(folded);
  for (std::size_t k = 0, kept = carried; k < cuts.size(); ++k) {
    kept += cuts[k];
    cuts[k] = places.Past(kept);
  }
  cuts.back() = folded.size();
  if (!FinishDecoding(error)) return false;
  KeepFolded(count, *result, cuts, {lfToCrLf, lineEnds->lf, !ends[0].mixed}, last);
  return !last || FinishDecoding(error);
}

// Turns each of the piece's `count` parts into the module's bytes on a core, and joins them in
// `converted` after folding's unfinished line, which goes on where it stopped: the line end that
// ended the last piece between them, as JoinUnfinishedLine would have them, with no copy of the
// piece's bytes. `kept` becomes how many of each part's bytes are not line ends, which folding
// keeps in order. With `keepCharacters`, each part's characters are copied into its own buffer.
// The folded piece before, if one waits, goes back into UTF-8 in the same run, its parts after
// these: the module can fold this piece once these are done, while the cores turn that one back.
bool TextStream::State::EncodeParts(std::size_t count, bool lfToCrLf, bool keepCharacters,
                                    std::vector<std::size_t>& kept, std::string& error) {
  StartWorkers();
  if (!ReadyDecoding(error)) return false;
  partTasks = [this, count, lfToCrLf, keepCharacters](std::size_t k) {
    if (k >= count) {
      folding.task(k - count);
      return;
    }
    Part& part = parts[k];
    part.fault = "not enough memory";
    part.converted.Resize(0);
    part.characters.Resize(0);
    part.joins = true;
    try {
      if (EncodeForModule(part.source, lfToCrLf, part.converted, &part.joins) &&
          (!keepCharacters ||
           (part.characters.Reserve(part.body.size() + 1) && part.characters.Append(part.body)))) {
        if (keepCharacters) part.body = part.characters.view();
        part.fault = nullptr;
      }
    } catch (...) {
    }
  };
  const std::size_t decoding = folding.waiting ? folding.sent : 0;
  workers->Start(count + decoding, partTasks, count);
  workers->FinishFirst();
  if (PartsFault(parts, count, error)) return false;
  converted.Resize(0);
  std::string& unfinished = unfinishedLines[0];
  if (!unfinished.empty() && (!converted.Append(unfinished) || !converted.Append(kCrLf))) {
    error = "not enough memory";
    return false;
  }
  unfinished.clear();
  pieceJoins = false;
  kept.assign(count, 0);
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view bytes = parts[k].converted.view();
    if (!converted.Append(bytes)) {
      error = "not enough memory";
      return false;
    }
    pieceJoins = pieceJoins || parts[k].joins;
    kept[k] = bytes.size() - 2 * CountLineEnds(bytes).crLfs;
  }
  return true;
}

// Takes the folded piece in its `count` parts, the folded text `folded` cut at `cuts` where each
// part's characters end, to be turned back into UTF-8: its parts' buffers and the folded text's
// go to `folding`, whose last ones serve the next piece.
void TextStream::State::KeepFolded(std::size_t count, Bytes& folded, std::vector<std::size_t>& cuts,
                                   FoldedLineEnds lineEnds, bool last) {
  std::swap(folding.parts, parts);
  std::swap(folding.folded, folded);
  folding.folded.Fit();
  std::swap(folding.cuts, cuts);
  folding.count = count;
  folding.lineEnds = lineEnds;
  folding.last = last;
  folding.joins = pieceJoins;
  folding.waiting = true;
  folding.started = false;
}

// The characters that part `k` of the folded piece takes: for the first, those held before it.
std::string_view TextStream::State::FoldedCharacters(std::size_t k) const {
  return k == 0 ? original.view() : folding.parts[k].body;
}

// Readies the folded piece in hand, if any, to be turned back into UTF-8 by the `sent` tasks of
// folding.task, against the characters held before it, which the piece before it has settled.
// Unless the text ends here, the cuts up to the one that ends the folded text go: folding's
// unfinished line holds the other characters of that cut's part and those of every part after it.
bool TextStream::State::ReadyDecoding(std::string& error) {
  FoldedPiece& piece = folding;
  if (!piece.waiting || piece.started) return true;
  original.Resize(0);
  if (!original.Append(heldCharacters) || !original.Append(piece.parts[0].body)) {
    piece.waiting = false;
    error = "not enough memory";
    return false;
  }
  if (piece.decoded.size() < piece.count) piece.decoded.resize(piece.count);
  piece.started = true;
  piece.joinsHeld = piece.joins || heldJoins;
  piece.held = heldCharacters.size();
  const std::size_t size = piece.folded.size();
  piece.cut = static_cast<std::size_t>(std::find(piece.cuts.begin(), piece.cuts.end(), size) -
                                       piece.cuts.begin());
  piece.sent = piece.last ? piece.count : piece.cut + 1;
  piece.used = 0;
  // The last part, whose cut ends the folded text, goes first: it is the largest.
  piece.task = [this](std::size_t task) {
    FoldedPiece& in = folding;
    const std::size_t k = in.sent - 1 - task;
    const std::size_t from = k == 0 ? 0 : in.cuts[k - 1];
    const FoldedPart part = {in.folded.data() + from, in.cuts[k] - from, FoldedCharacters(k),
                             k == 0 ? in.held : 0, !in.last && k == in.cut ? &in.used : nullptr};
    DecodePart(part, in.lineEnds, in.joinsHeld, in.parts[k], in.decoded[k]);
  };
  return true;
}

// Turns the folded piece in hand, if any, back into UTF-8 on the cores, the caller's among them,
// and gives the results to the sink in order. Unless the text ends here, the characters that
// folding's unfinished line holds are held for the next piece.
bool TextStream::State::FinishDecoding(std::string& error) {
  FoldedPiece& piece = folding;
  if (!piece.waiting) return true;
  if (!piece.started) {
    if (!ReadyDecoding(error)) return false;
    workers->Start(piece.sent, piece.task);
  }
  workers->Finish();
  piece.waiting = false;
  if (PartsFault(piece.parts, piece.sent, error) ||
      !SinkParts(
          piece.sent, [&piece](std::size_t k) { return piece.decoded[k].view(); }, error)) {
    return false;
  }
  // The held characters keep their white space, which ends the clusters on either side of it.
  std::string held;
  if (!piece.last) {
    held.assign(FoldedCharacters(piece.cut).substr(piece.used));
    for (std::size_t k = piece.cut + 1; k < piece.count; ++k) held.append(piece.parts[k].body);
  }
  HoldCharacters(std::move(held), !piece.last && piece.joinsHeld);
  return true;
}

// One part of the folded text back to UTF-8 in `into`, on a core, with the module's bytes that
// part `from` of the piece was given; `from`.fault says why it did not come back, if it did not.
void TextStream::State::DecodePart(const FoldedPart& part, FoldedLineEnds lineEnds, bool joins,
                                   Part& from, Bytes& into) {
  from.fault = "not enough memory";
  into.Resize(0);
  const GivenText given = {from.converted.view(), part.givenFrom, lineEnds.lfToCrLf};
  std::string_view lines(part.lines, part.size);
  if (lineEnds.lf) lines = {part.lines, CrLfToLf(lines, part.lines)};
  try {
    if (!ReserveDecoded(into, lines, part.characters)) return;
    const bool fits = DecodeFromModule(lines, part.characters, into, part.used, joins,
                                       lineEnds.given ? &given : nullptr);
    from.fault = fits ? nullptr : "the module's result does not match the text";
  } catch (...) {
  }
}

// Gives the results of the first `count` parts of a piece, `result` of each, to the sink in order,
// after the byte-order mark when it is still to be written.
bool TextStream::State::SinkParts(std::size_t count,
                                  const std::function<std::string_view(std::size_t)>& result,
                                  std::string& error) {
  if (byteOrderMark && !sink(kByteOrderMark, error)) return false;
  byteOrderMark = false;
  for (std::size_t k = 0; k < count; ++k) {
    if (!sink(result(k), error)) return false;
  }
  return true;
}

// Makes the module's result `out` UTF-8 again in `decoded`, which `out` then views: every
// character but white space is the piece `body`'s own, after those that folding's unfinished line
// held from the last piece; the byte-order mark, still to be written, goes first. Unless the text
// ends here, the characters of folding's unfinished line are held for the next piece.
bool TextStream::State::Decode(std::string_view body, bool last, std::string_view& out,
                               std::string& error) {
  std::string_view characters = body;
  if (!heldCharacters.empty()) {
    original.Resize(0);
    if (!original.Append(heldCharacters) || !original.Append(body)) {
      error = "not enough memory";
      return false;
    }
    characters = original.view();
  }
  decoded.Resize(0);
  if (byteOrderMark && !decoded.Append(kByteOrderMark)) {
    error = "not enough memory";
    return false;
  }
  std::size_t used = 0;
  const bool holds = !last && Folds();
  const bool joins = pieceJoins || heldJoins;
  given.from = heldCharacters.size();
  if (!(masked ? ReserveUnmasked(decoded, out) : ReserveDecoded(decoded, out, characters))) {
    error = "not enough memory";
    return false;
  }
  const bool fits = masked ? UnmaskFromModule(out, characters, decoded, joins)
                           : DecodeFromModule(out, characters, decoded, holds ? &used : nullptr,
                                              joins, givenWhole ? &given : nullptr);
  if (!fits) {
    error = "the module's result does not match the text";
    return false;
  }
  // The held characters keep their white space, which ends the clusters on either side of it.
  std::string held;
  if (holds) held.assign(characters.substr(used));
  HoldCharacters(std::move(held), holds && joins);
  out = decoded.view();
  return true;
}
#endif

// Writes the line end of the lone empty line that ended the last piece, now that this piece has
// settled it: its own, or the text's first when the run went on.
bool TextStream::State::WriteHeldLineEnd(std::string& error) {
  if (heldLineEnd.empty()) return true;
  const std::string_view settled = !mergedAcross       ? std::string_view(heldLineEnd)
                                   : firstLineEnd == 1 ? std::string_view("\n")
                                                       : kCrLf;
  if (!sink(settled, error)) return false;
  heldLineEnd.clear();
  return true;
}

// Holds back the line end of the lone empty line, marked kMayMerge, that ends the result `out`:
// the next piece settles it.
void TextStream::State::HoldLineEnd(const LineEnds& lineEnds, std::string_view& out) {
  if (!lineEnds.mixed || lineEnds.each.empty() || (lineEnds.each.back() & kMayMerge) == 0) return;
  heldLineEnd = (lineEnds.each.back() & 1) != 0 ? "\n" : "\r\n";
  if (EndsWith(out, heldLineEnd)) {
    out.remove_suffix(heldLineEnd.size());
  } else {
    heldLineEnd.clear();
  }
}

// After a piece of ASCII that went to the module as it stands, and whose result folding has cut
// short: what Decode would hold for folding's unfinished line, the characters past those the
// result took. The commands keep every byte that is not blank, in order, so the unfinished lines
// hold the last of the text's, and the held characters start after the one before them: looked
// for from the end, past no more than those lines.
void TextStream::State::HoldAsciiCharacters(std::string_view body, bool last) {
  if (last || !Folds()) {
    heldCharacters.clear();
    return;
  }
  std::size_t unfinished = 0;  // the bytes of the unfinished lines that are not blank
  for (const std::string& line : unfinishedLines) unfinished += NonBlankBytes(line);
  std::string held;
  if (const std::size_t start = StartOfLastNonBlankBytes(body, unfinished);
      start != std::string_view::npos) {
    held.assign(body.substr(start));
  } else {
    const std::size_t inHeld = StartOfLastNonBlankBytes(heldCharacters, unfinished);
    held.assign(
        std::string_view(heldCharacters).substr(inHeld == std::string_view::npos ? 0 : inHeld));
    held.append(body);
  }
  HoldCharacters(std::move(held), false);
}

// Holds `held` for folding's unfinished line, `joins` when a code point of it may join another.
void TextStream::State::HoldCharacters(std::string held, bool joins) {
  ThinBlankRuns(held);
  heldCharacters = std::move(held);
  heldJoins = joins;
}

// At the text's end, takes away the line end that the module gave a last line that had none,
// unless squeezing dropped that line and the result ends with a line that had one.
void TextStream::State::DropAddedLineEnd(Bytes& result, bool last) const {
  if (last && !LineEnded() && !lastLineDropped && EndsWith(result.view(), kCrLf)) {
    result.Resize(result.size() - kCrLf.size());
  }
}

// Puts the result of the piece `body` back in the text's form and gives it to the sink.
bool TextStream::State::Deliver(Bytes& result, const LineEnds& lineEnds, std::string_view body,
                                bool last, std::string& error) {
  DropAddedLineEnd(result, last);
  RestoreLineEnds(result, lineEnds);
  std::string_view out = result.view();
#if !defined(_WIN32)
  if (options.encoding == Encoding::Utf8 && !asIs && !Decode(body, last, out, error)) return false;
#else
  (void)body;
#endif
  if (asIs) {
    if (byteOrderMark && !sink(kByteOrderMark, error)) return false;
    HoldAsciiCharacters(body, last);
  }
  byteOrderMark = false;
  if (!WriteHeldLineEnd(error)) return false;
  if (!last) HoldLineEnd(lineEnds, out);
  return sink(out, error);
}

bool TextStream::State::Feed(char* text, std::size_t size, bool last, std::string& error) {
  try {
    if (FeedPiece(text, size, last, error)) return true;
  } catch (...) {
    // The workers may be turning the piece before back: they are done before its buffers go.
#if !defined(_WIN32)
    if (workers) workers->Finish();
    folding.waiting = false;
#endif
    throw;
  }
  // What the pieces before made goes out first, as it did before this piece came.
  std::string before;
  if (!Flush(before)) error = std::move(before);
  return false;
}

// Gives the sink the results of the pieces so far that it has not had yet: the folded piece
// that waits for the next one to be turned back.
bool TextStream::State::Flush(std::string& error) {
#if !defined(_WIN32)
  return FinishDecoding(error);
#else
  (void)error;
  return true;
#endif
}

// Whether the piece `body` is squeezed on its own bytes, without the module: squeezing alone, on
// a piece of lines that all end in LF (it holds no CR), in a text whose first line end is an LF
// too, so that a run merged into one line keeps its own line end, and with no run carried that
// would settle the line end of the last piece's lone empty line. The text's last piece goes the
// module's way, which settles how its last line ends.
bool TextStream::State::SqueezesAsLfText(std::string_view body, bool last) const {
  return commands.size() == 1 && commands[0] == TEXTPLUG_SQUEEZE_EMPTY && !last &&
         options.newline != Newline::CrLf && firstLineEnd != 0 && tentativeRun[0] == 0 &&
         heldLineEnd.empty() && body.find('\r') == std::string_view::npos;
}

// Squeezes the piece `body` as SqueezesAsLfText allows, and gives the result to the sink.
bool TextStream::State::SqueezeLfPiece(std::string_view body, std::string& error) {
  if (!Flush(error)) return false;
  if (firstLineEnd < 0 && body.find('\n') != std::string_view::npos) firstLineEnd = 1;
  Bytes& into = buffers[0];
  if (!into.Reserve(body.size() + 1)) {
    error = "not enough memory";
    return false;
  }
  into.Resize(SqueezeLfLines(body, into.data(), afterEmptyLine[0] != 0));
  if (!body.empty()) afterEmptyLine[0] = body == "\n" || EndsWith(body, "\n\n") ? 1 : 0;
  if (byteOrderMark && !sink(kByteOrderMark, error)) return false;
  byteOrderMark = false;
  return sink(into.view(), error);
}

// At the text's start, sets a UTF-8 byte-order mark that starts `body` aside: it is no
// character of the text, and comes back first.
void TextStream::State::SetByteOrderMarkAside(std::string_view& body) {
  if (started) return;
  started = true;
  if (options.encoding == Encoding::Utf8 && StartsWith(body, kByteOrderMark)) {
    byteOrderMark = true;
    body.remove_prefix(kByteOrderMark.size());
  }
}

bool TextStream::State::FeedPiece(char* text, std::size_t size, bool last, std::string& error) {
  std::string_view body(text, size);
  SetByteOrderMarkAside(body);
  if (commands.empty()) {
    error = "no command";
    return false;
  }
  tail += body.substr(body.size() > 2 ? body.size() - 2 : 0);
  if (tail.size() > 2) tail.erase(0, tail.size() - 2);

  asIs = options.encoding == Encoding::Utf8 &&
         (squeezesOnly || words::AllAscii(body.data(), body.size()));
#if !defined(_WIN32)
  if (const Went went = FoldStraight(body, last, error); went != Went::kTheModulesWay) {
    return went == Went::kStraight;
  }
#endif
  // Folding's unfinished line joins this piece: it too must be ASCII. Its characters are known
  // once the piece before is back in UTF-8.
  if (asIs && !squeezesOnly) {
    if (!Flush(error)) return false;
    asIs = words::AllAscii(heldCharacters.data(), heldCharacters.size());
  }
#if !defined(_WIN32)
  NoteWayOfFolding();
#endif
  if (SqueezesAsLfText(body, last)) return SqueezeLfPiece(body, error);
  bool lfToCrLf = false;
  std::string_view source;
#if !defined(_WIN32)
  // Where every part runs straight, how the lines end does not matter: only the text's last line
  // may go the module's way.
  if (RunsWithoutModule() && !last) {
    ends[0] = LineEnds{};
    if (const std::size_t count = CutIntoParts(body, body); count > 1) {
      return RunInParts(count, false, last, error);
    }
  }
#endif
  if (!SettleLineEnds(body, lfToCrLf, source, error)) return false;
#if !defined(_WIN32)
  if (const std::size_t count = CutIntoParts(body, source); count > 1) {
    return foldsAlone ? FoldInParts(count, lfToCrLf, last, error)
                      : RunInParts(count, lfToCrLf, last, error);
  }
#endif
  if (!Flush(error)) return false;
  char* input = nullptr;
  std::size_t length = 0;
  if (!Prepare(body, source, lfToCrLf, last, input, length, error)) return false;
  const LineEnds* lineEnds = nullptr;
  Bytes* result = nullptr;
  mergedAcross = false;
  if (!RunStages(input, length, last, lineEnds, result, error)) return false;
  return Deliver(*result, *lineEnds, body, last, error);
}

bool ProcessText(const Module& module, const std::vector<int>& commands, const TextOptions& options,
                 Bytes text, const ResultSink& sink, std::string& error) {
  TextStream stream(module, commands, options, sink);
  const std::size_t size = text.size();
  const std::size_t pieceSize = std::max<std::size_t>(options.pieceSize, 1);
  std::size_t at = 0;
  while (size - at > pieceSize) {
    // The first line end that ends at least `pieceSize` bytes on.
    const std::string_view view = text.view();
    const std::size_t from = at + pieceSize;
    std::size_t end = std::string_view::npos;
    if (options.newline == Newline::CrLf) {
      const std::size_t found = view.find(kCrLf, std::max(at, from - kCrLf.size()));
      if (found != std::string_view::npos) end = found + kCrLf.size();
    } else {
      const std::size_t found = view.find('\n', from - 1);
      if (found != std::string_view::npos) end = found + 1;
    }
    if (end == std::string_view::npos) break;
    if (!stream.Feed(text.data() + at, end - at, false, error)) return false;
    at = end;
  }
  return stream.Feed(text.data() + at, size - at, true, error);
}

}  // namespace textplug::host

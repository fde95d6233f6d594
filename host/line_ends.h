// Line ends turned from LF to CR LF and back, counted and found, 64 bytes at a time: each block's
// LFs and CRs as bit masks, by which its bytes are moved around the line ends with shuffles or
// compresses, or, without those, whose set bits are walked, with the bytes between them copied in
// whole vectors. The widest vectors the processor has are taken; every other processor and the
// Windows build take eight bytes at a time as one number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace textplug::host {

// Copies `text` into `out` with every LF made a CR LF; returns the length written. `out` has room
// for that length (at most twice the text's size) and nothing is written past it.
std::size_t LfToCrLf(std::string_view text, char* out);

// Copies `text` into `out` with every CR LF made an LF; returns the length written. `out` may be
// the text's own first byte, or else has room for the text's size.
std::size_t CrLfToLf(std::string_view text, char* out);

// The same, and each line's own end appended to `kinds`, an LF's line after line: 1 for a bare
// LF, 0 for a CR LF. The text starts after a line end, so an LF at its start is a bare one.
std::size_t CrLfToLfNoting(std::string_view text, char* out, std::vector<std::uint8_t>& kinds);

// The same, but only the CR LF that ends line i (from 0, each LF ending one) where bit 0 of
// lf[i] is set is made an LF; past the lines that `lf` names, each CR LF stays.
std::size_t CrLfToLfWhere(std::string_view text, char* out, const std::vector<std::uint8_t>& lf);

// Squeezes `text`, whose every line ends in LF (a CR is an ordinary byte) and which starts after
// a line end, into `out`, which has room for the text's size: each run of empty lines becomes
// one. `afterEmpty` says whether the line before the text was empty, which a run that the text
// starts with goes on. Returns the length written.
std::size_t SqueezeLfLines(std::string_view text, char* out, bool afterEmpty);

// The LFs of a text, and those of them that come after a CR.
struct LineEndTally {
  std::size_t lfs = 0;
  std::size_t crLfs = 0;
};

// Counts the LFs of `text`; `crBefore` says whether the byte before its first is a CR.
LineEndTally CountLineEnds(std::string_view text, bool crBefore = false);

// Walks a text in the module's form, where every CR LF is a line end, for the places where its
// bytes that are not part of a line end reach a count: each CR LF on the way puts the place two
// bytes on. Folded text is such a text: folding never puts an LF of the text after a CR.
class KeptBytes {
 public:
  explicit KeptBytes(std::string_view text) : text_(text) {}

  // The place just after the `kept`-th such byte, `kept` being no fewer than the last call's;
  // the text's size when it has no more.
  std::size_t Past(std::size_t kept);

 private:
  std::string_view text_;
  std::size_t scanned_ = 0;  // bytes looked at for line ends
  std::size_t pairs_ = 0;    // the CR LFs among them
};

// Where the first NUL byte of a text is (npos when it holds none), and how many LFs come before
// it: the text's checks for a NUL and its count of lines in one pass.
struct NulSearch {
  std::size_t nul = std::string_view::npos;
  std::size_t lfsBefore = 0;
};
NulSearch FindNul(std::string_view text);

// The ways to run the functions above; the fastest that the processor has is taken.
enum class LineEndSet {
  Portable,  // eight bytes at a time as one number
  Sse2,      // 16 bytes at a time
  Avx2,      // 32 bytes at a time, the bytes around the line ends moved by shuffles
  Avx512,    // AVX-512 BW, 64 bytes at a time, and the same shuffles
  // The same, the bytes around the line ends moved with VBMI's permutation and VBMI2's
  // compress: no branch on how many line ends a block has.
  Avx512Vbmi2,
};

inline constexpr std::array<LineEndSet, 5> kLineEndSets = {LineEndSet::Portable, LineEndSet::Sse2,
                                                           LineEndSet::Avx2, LineEndSet::Avx512,
                                                           LineEndSet::Avx512Vbmi2};

constexpr std::string_view LineEndSetName(LineEndSet set) {
  switch (set) {
    case LineEndSet::Portable:
      return "portable";
    case LineEndSet::Sse2:
      return "sse2";
    case LineEndSet::Avx2:
      return "avx2";
    case LineEndSet::Avx512:
      return "avx512";
    case LineEndSet::Avx512Vbmi2:
      return "avx512-vbmi2";
  }
  return "?";
}

// Whether this build has `set` and this processor can run it.
bool CanRun(LineEndSet set);

// The functions above with one set, which must be one CanRun allows. For tests.
struct LineEndKernels {
  std::size_t (*lfToCrLf)(std::string_view text, char* out);
  std::size_t (*crLfToLf)(std::string_view text, char* out);
  std::size_t (*crLfToLfNoting)(std::string_view text, char* out, std::vector<std::uint8_t>& kinds);
  std::size_t (*crLfToLfWhere)(std::string_view text, char* out,
                               const std::vector<std::uint8_t>& lf);
  std::size_t (*squeezeLfLines)(std::string_view text, char* out, bool afterEmpty);
  LineEndTally (*countLineEnds)(std::string_view text, bool crBefore);
  NulSearch (*findNul)(std::string_view text);
};
const LineEndKernels& LineEndKernelsOf(LineEndSet set);

}  // namespace textplug::host

// Folding straight on UTF-8, without the module.
//
// Folding runs the characters of all lines on as one stream and breaks it wherever the next
// character would pass column 70. Where every code point of a text is a character of its own
// (none may join its neighbours) and no CR stands in it, each code point is placed as the module
// places its stand-in (host/plain_code_points.h), a tab reaching the next tab stop: the result is
// the module's, through stand-ins.
//
// It goes in three steps, of which only the second looks at the text in order:
// - MeasureForFold: the columns of each block of 16 bytes, each block on its own, so that blocks
//   go to as many cores as there are;
// - FindFoldBreaks: where each line breaks, from the blocks' columns alone where a block fits on
//   the line whole, and from its bytes' columns where the line breaks in it;
// - CopyFolded: the text without its LFs and with a break before each character that starts a
//   line, a stretch of it on each core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/bytes.h"

namespace textplug::host {

inline constexpr std::size_t kFoldBlock = 16;

// What MeasureForFold finds, in room for the whole text's blocks.
struct FoldMeasures {
  // For each byte: in the low six bits the columns of its block up to and with it (a tab and an
  // LF count none), and kFoldStart where a character starts there.
  unsigned char* sums;
  // For each block: the lane of its one tab, kNoTab or kTabs.
  unsigned char* tabs;
};
inline constexpr unsigned char kFoldStart = 0x80;
inline constexpr unsigned char kNoTab = kFoldBlock;
inline constexpr unsigned char kTabs = kFoldBlock + 1;

// Measures the blocks `from` to `to` (exclusive) of valid UTF-8 `utf8`, whose lines end with LF,
// into `measures`, and counts their LFs into `lfs`. False where they hold a character that goes
// the module's way: a CR, a NUL, a code point outside the Basic Multilingual Plane or one that
// may join its neighbours.
bool MeasureForFold(std::string_view utf8, std::size_t from, std::size_t to,
                    const FoldMeasures& measures, std::size_t& lfs);

// Goes on folding the measured blocks `from` to `to` of `utf8` from a line of `columns` columns:
// appends to `breaks` the offset of each character that starts a line, and makes `columns` that
// of the line left unfinished.
void FindFoldBreaks(std::string_view utf8, std::size_t from, std::size_t to,
                    const FoldMeasures& measures, std::size_t& columns,
                    std::vector<std::size_t>& breaks);

// Copies the bytes `from` to `to` of `utf8` to `out` without their LFs, with an LF before each
// offset of [`breaks`, `breaksEnd`), all of which lie in that stretch; returns where the copy ends.
char* CopyFolded(std::string_view utf8, std::size_t from, std::size_t to, const std::size_t* breaks,
                 const std::size_t* breaksEnd, char* out);

// The three steps on one core: appends `utf8` folded on from the unfinished line of `columns`
// columns that ends `out`. False, with `out` and `columns` as they were, where the text goes the
// module's way or memory is short (`taken` says which).
bool FoldInUtf8(std::string_view utf8, std::size_t& columns, Bytes& out, bool& taken);

// The columns of the unfinished line `line`, which holds no line end: each byte one column, but
// a tab, which reaches the next tab stop. For a line of ASCII, which every way takes as it is.
std::size_t AsciiLineColumns(std::string_view line);

}  // namespace textplug::host

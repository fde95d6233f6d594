// UTF-8 through the module byte for byte, for the commands that only delete.
//
// Trimming, deleting blanks and squeezing empty lines delete white space and line ends, and
// nothing else; how wide a character is does not matter to them. So they can run on the UTF-8
// text itself, once every byte of a character that is not white space is masked as 0xA0, which
// the module takes for a one-column character of its own: no masked byte pairs with the byte
// after it, and none is white. The ideographic space goes as the module's wide space followed by
// a space, which every one of these commands deletes or keeps together.
//
// The result is then the text with some of its white space and line ends deleted: its ASCII is
// the text's own, its wide spaces are ideographic spaces, and its masked bytes are, in order,
// the text's own masked bytes, since none of them is ever deleted.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "host/bytes.h"

namespace textplug::host {

// Whether every command of `commands` (menu indexes) only deletes white space and line ends.
bool OnlyDeletes(const std::vector<int>& commands);

// Masks valid UTF-8 for the module, turning each LF into CR LF when `lfToCrLf`. A space or an
// ideographic space that is part of a larger character (a combining mark after it, a prepended
// mark before it) is no white space, and is masked too; `joins`, when given, tells whether the
// text holds one. False when memory is short.
bool MaskForModule(std::string_view utf8, bool lfToCrLf, Bytes& out, bool* joins = nullptr);

// The module's result on a masked `original`, back in UTF-8: each masked byte taken from
// `original` in order. False when the two disagree, which a well-behaved module never causes.
// `joins` false says that no space or ideographic space of `original` is part of a larger
// character, as MaskForModule found (or of the same text with other line ends), and spares the
// look at the characters beside each.
bool UnmaskFromModule(std::string_view result, std::string_view original, Bytes& out,
                      bool joins = true);

// Makes room in `out` for what UnmaskFromModule writes there from `result`: false when memory is
// short. With the room made, UnmaskFromModule fails only where the two disagree.
bool ReserveUnmasked(Bytes& out, std::string_view result);

// Deletes the blanks of valid UTF-8 straight, appending the rest to `out`: what the module's
// blank deletion does to the masked text, once unmasked, in one pass. False when memory is short.
bool DeleteBlanksInUtf8(std::string_view utf8, Bytes& out);

// The ways to run the two, 64 bytes at a time (host/utf8_mask_blocks.h). MaskForModule and
// UnmaskFromModule take the fastest that the processor can run.
enum class MaskSet {
  Portable,  // a byte at a time
  Sse2,      // 16 bytes at a time
  Avx2,      // 32 bytes at a time
  // The same, and a way back for a text with no space that a mark joins: the text's masked bytes
  // gathered first, then expanded into the result's masked places, by a shuffle from a table for
  // each eight bytes.
  Avx2Expand,
  Avx512,  // AVX-512 F and BW, the whole block at once
  // The same, and that way back by the same shuffles (for processors without VBMI2).
  Avx512Expand,
  // The same, and that way back with VBMI2: one compress and one expand for each block.
  Avx512Vbmi2,
};

inline constexpr std::array<MaskSet, 7> kMaskSets = {
    MaskSet::Portable, MaskSet::Sse2,         MaskSet::Avx2,       MaskSet::Avx2Expand,
    MaskSet::Avx512,   MaskSet::Avx512Expand, MaskSet::Avx512Vbmi2};

constexpr std::string_view MaskSetName(MaskSet set) {
  switch (set) {
    case MaskSet::Portable:
      return "portable";
    case MaskSet::Sse2:
      return "sse2";
    case MaskSet::Avx2:
      return "avx2";
    case MaskSet::Avx2Expand:
      return "avx2-expand";
    case MaskSet::Avx512:
      return "avx512";
    case MaskSet::Avx512Expand:
      return "avx512-expand";
    case MaskSet::Avx512Vbmi2:
      return "avx512-vbmi2";
  }
  return "?";
}

// Whether this build has `set` and this processor can run it.
bool CanRun(MaskSet set);

// MaskForModule and UnmaskFromModule with `set`, which must be one CanRun allows. For tests and
// fuzz targets.
bool MaskForModuleWith(MaskSet set, std::string_view utf8, bool lfToCrLf, Bytes& out,
                       bool* joins = nullptr);
bool UnmaskFromModuleWith(MaskSet set, std::string_view result, std::string_view original,
                          Bytes& out, bool joins = true);
bool DeleteBlanksInUtf8With(MaskSet set, std::string_view utf8, Bytes& out);

}  // namespace textplug::host

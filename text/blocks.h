// Reading a text 64 bytes at a time, with what every byte is as one bit per byte.
//
// A byte is the second byte of a two-byte character exactly when an odd run of lead-range bytes
// stands right before it (a byte outside the lead range never starts a character, so every run
// begins on a boundary). That parity is computed for a whole block at once, carried from block
// to block, the way fast JSON parsers find escaped quotes. Only CR LF, and a CR that is the
// text's last byte, end a line; a lead byte right before a line end stands alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/block_kernels.h"
#include "text/char_class.h"
#include "text/raw_masks.h"

namespace textplug {

inline constexpr std::size_t kBlockSize = 64;

struct Block {
  const char* at;             // the block's first byte, 64-byte aligned
  bool last;                  // the text's NUL is in this block
  const char* end;            // in the last block, the NUL's position
  std::uint64_t text;         // bytes of the text: from its start up to (not including) its NUL
  std::uint64_t lineEnd;      // the CR of each CR LF, and a CR that is the text's last byte
  std::uint64_t lineEndByte;  // every byte of a line end
  std::uint64_t lineStart;    // the first byte of each line: the text's first, each after a CR LF
  std::uint64_t cr;           // every CR of the text
  std::uint64_t lf;           // every LF of the text
  std::uint64_t trail;        // second bytes of two-byte characters
  std::uint64_t white;        // bytes of white-space characters (blank bytes, wide spaces)
  std::uint64_t space;        // spaces that are characters of their own
  std::uint64_t tab;          // tabs that are characters of their own
  std::uint64_t wideSpace;    // both bytes of each wide space
  std::uint64_t leadStart;    // first bytes of two-byte characters, and lone lead bytes
  bool leadStartBefore;       // the byte before the block is in leadStart
};

namespace detail {

// Classifies the aligned block at `at` as every processor of the build's target can (with SSE2
// on x86-64, byte by byte on a processor that may lack it); `cp932Leads` asks for code page
// 932's lead bytes. Kernels sets (text/kernels.h) call it.
RawMasks ClassifyPortable(const char* at, bool cp932Leads);
#if defined(__i386__) && !defined(__SSE2__)
// The same with SSE2, for a processor that has it, where the build's target may not.
__attribute__((target("sse2"))) RawMasks ClassifySse2(const char* at, bool cp932Leads);
#endif
// The lead bytes of any other code page, from the table. Inline, so that a command loop that may
// call it keeps its registers; it reads the whole aligned block, as classification does.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
inline std::uint64_t
TableLeads(const char* at) {
  std::uint64_t leads = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    if (IsLeadByte(static_cast<unsigned char>(at[i]))) leads |= std::uint64_t{1} << i;
  }
  return leads;
}

// The second bytes of two-byte characters in a block whose lead-range bytes are `lead`;
// `carry` says that the block's first byte is the second byte of a character begun before, and
// is set for the next block.
inline std::uint64_t SecondBytes(std::uint64_t lead, std::uint64_t& carry) {
  constexpr std::uint64_t kEven = 0x5555555555555555;
  lead &= ~carry;  // a lead-range byte that is a second byte starts nothing
  const std::uint64_t followsLead = lead << 1 | carry;
  const std::uint64_t oddStarts = lead & ~kEven & ~followsLead;
  std::uint64_t evenRuns = 0;
  carry = __builtin_add_overflow(oddStarts, lead, &evenRuns) ? 1 : 0;
  return (kEven ^ (evenRuns << 1)) & followsLead;
}

}  // namespace detail

// Bit i set for each i in [from, 64).
constexpr std::uint64_t BitsFrom(std::size_t from) {
  return from >= 64 ? 0 : ~std::uint64_t{0} << from;
}

// The position of `p` in its aligned block.
inline std::size_t BlockOffset(const char* p) {
  return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(p) & (kBlockSize - 1));
}

// Reads a text block by block, classified by `Kernels` (see text/kernels.h).
template <BlockKernels Kernels>
class BlockReader {
 public:
  explicit BlockReader(const char* text)
      : next_(text - BlockOffset(text)),
        startMask_(BitsFrom(BlockOffset(text))),
        lineStartCarry_(std::uint64_t{1} << BlockOffset(text)) {}

  // The next block; false once the block with the NUL has been read.
  [[gnu::always_inline]] bool Next(Block& block) {
    if (done_) return false;
    const char* at = next_;
    next_ += kBlockSize;
    RawMasks m = Kernels::Classify(at, kLeadByteSet == LeadByteSet::Cp932);
    if (kLeadByteSet == LeadByteSet::Other) m.lead = detail::TableLeads(at);
    if (!IsLeadByte(0x81)) m.x81 = 0;  // a single-byte code page has no wide space
    // Almost every block is all text, with more after it; only the first and the last need
    // their bytes outside the text masked off.
    if (startMask_ == ~std::uint64_t{0} && m.nul == 0) {
      Fill<false>(block, at, m);
    } else {
      Fill<true>(block, at, m);
    }
    return true;
  }

 private:
  // Fills in `block` at `at`, from its raw masks; `kEdge` for a block that starts or ends the
  // text, and so may hold bytes that are no part of it.
  template <bool kEdge>
  [[gnu::always_inline]] void Fill(Block& block, const char* at, RawMasks& m) {
    // Bytes before the text's start are not part of it, nor is a NUL among them.
    if constexpr (kEdge) {
      m.nul &= startMask_;
      m.lead &= startMask_;
    }
    block.at = at;
    block.last = kEdge && m.nul != 0;
    block.end = block.last ? at + __builtin_ctzll(m.nul) : nullptr;
    const std::uint64_t text =
        kEdge ? startMask_ & (block.last ? (m.nul & -m.nul) - 1 : ~std::uint64_t{0})
              : ~std::uint64_t{0};
    block.text = text;
    startMask_ = ~std::uint64_t{0};
    done_ = block.last;

    // What the byte after the block is, when the block does not end the text.
    const char after = block.last ? '\0' : at[kBlockSize];
    const auto top = [](bool set) { return set ? std::uint64_t{1} << 63 : 0; };
    const std::uint64_t lfAfter = m.lf >> 1 | top(after == '\n');
    const std::uint64_t nulAfter = m.nul >> 1 | top(!block.last && after == '\0');
    const std::uint64_t crlf = m.cr & lfAfter & text;
    block.lineEnd = m.cr & (lfAfter | nulAfter) & text;
    block.lineEndByte = block.lineEnd | crlf << 1 | lineEndCarry_;
    const std::uint64_t lineFeeds = block.lineEndByte & ~block.lineEnd;
    block.lineStart = (lineFeeds << 1 | lineStartCarry_) & text;
    lineStartCarry_ = lineFeeds >> 63;
    block.cr = m.cr & text;
    block.lf = m.lf & text;
    lineEndCarry_ = crlf >> 63;

    block.trail = detail::SecondBytes(m.lead, trailCarry_) & ~block.lineEnd & text;
    block.leadStart = m.lead & ~block.trail & text;
    block.leadStartBefore = leadStartCarry_;
    leadStartCarry_ = block.leadStart >> 63 != 0;

    const std::uint64_t atAfter = m.at >> 1 | top(after == '@');
    const std::uint64_t wideLead = m.x81 & ~block.trail & atAfter & text;
    block.wideSpace = wideLead | wideLead << 1 | wideCarry_;
    wideCarry_ = wideLead >> 63;

    block.space = m.space & ~block.trail & text;
    block.tab = m.tab & ~block.trail & text;
    block.white = ((m.blank & ~block.trail & ~block.lineEndByte) | block.wideSpace) & text;
  }

  const char* next_;
  std::uint64_t startMask_;
  bool done_ = false;
  std::uint64_t trailCarry_ = 0;    // the next block's first byte is a second byte
  std::uint64_t lineEndCarry_ = 0;  // the next block's first byte is the LF of a CR LF
  std::uint64_t lineStartCarry_;    // the next block's first byte starts a line
  std::uint64_t wideCarry_ = 0;     // the next block's first byte ends a wide space
  bool leadStartCarry_ = false;     // the block's last byte is in leadStart
};

}  // namespace textplug

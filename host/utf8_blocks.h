// The vector kernels of the UTF-8 check (host/utf8_check.h): each finds the first 64-byte block
// that cannot be part of valid UTF-8, a block being bad when the text up to its end is not the
// start of any valid text. Each runs only on a processor that has its instructions.
#pragma once

#include <cstddef>

namespace textplug::host::utf8_blocks {

inline constexpr std::size_t kBlockSize = 64;

#if defined(__x86_64__) || defined(__i386__)
#define TEXTPLUG_UTF8_BLOCKS 1

// The offset of the first bad block of the `size` bytes at `text`, or the end of the last whole
// block when none is: a multiple of kBlockSize either way.
std::size_t FirstBadBlockSse4(const char* text, std::size_t size);
std::size_t FirstBadBlockAvx2(const char* text, std::size_t size);
std::size_t FirstBadBlockAvx512(const char* text, std::size_t size);
#endif

}  // namespace textplug::host::utf8_blocks

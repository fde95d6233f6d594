// BMI1 and BMI2 on 64-bit masks, for the kernel sets built for processors that have them: one
// instruction each on x86-64, two halves on 32-bit x86, where the instructions take 32 bits.
// They are inlined into the kernels of a set whose target includes TEXTPLUG_BMI.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>

#define TEXTPLUG_BMI target("bmi,bmi2,popcnt")

namespace textplug::bits {

__attribute__((TEXTPLUG_BMI)) inline unsigned Popcount(std::uint64_t bits) {
  return static_cast<unsigned>(__builtin_popcountll(bits));
}

#if defined(__x86_64__)

// The position of the lowest bit set, 64 for none.
__attribute__((TEXTPLUG_BMI)) inline unsigned Tzcnt(std::uint64_t bits) {
  return static_cast<unsigned>(_tzcnt_u64(bits));
}

__attribute__((TEXTPLUG_BMI)) inline std::uint64_t Pext(std::uint64_t bits, std::uint64_t mask) {
  return _pext_u64(bits, mask);
}

__attribute__((TEXTPLUG_BMI)) inline std::uint64_t Pdep(std::uint64_t bits, std::uint64_t mask) {
  return _pdep_u64(bits, mask);
}

// The lowest `n` bits set, for n up to 64.
__attribute__((TEXTPLUG_BMI)) inline std::uint64_t LowBits(unsigned n) {
  return _bzhi_u64(~std::uint64_t{0}, n);
}

#else

constexpr std::uint32_t Low(std::uint64_t bits) { return static_cast<std::uint32_t>(bits); }
constexpr std::uint32_t High(std::uint64_t bits) { return static_cast<std::uint32_t>(bits >> 32); }

__attribute__((TEXTPLUG_BMI)) inline unsigned Tzcnt(std::uint64_t bits) {
  const unsigned low = _tzcnt_u32(Low(bits));
  return low + (low == 32 ? _tzcnt_u32(High(bits)) : 0);
}

__attribute__((TEXTPLUG_BMI)) inline std::uint64_t Pext(std::uint64_t bits, std::uint64_t mask) {
  const std::uint64_t high = _pext_u32(High(bits), High(mask));
  return _pext_u32(Low(bits), Low(mask)) | high << _mm_popcnt_u32(Low(mask));
}

__attribute__((TEXTPLUG_BMI)) inline std::uint64_t Pdep(std::uint64_t bits, std::uint64_t mask) {
  const std::uint64_t high =
      _pdep_u32(static_cast<std::uint32_t>(bits >> _mm_popcnt_u32(Low(mask))), High(mask));
  return _pdep_u32(Low(bits), Low(mask)) | high << 32;
}

__attribute__((TEXTPLUG_BMI)) inline std::uint64_t LowBits(unsigned n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

#endif

// For each bit of `bits`, which are bits of `among`: the bit of `among` right below it, or none
// for the lowest; found by extracting, shifting by one and depositing. On 32-bit x86 each half is
// extracted and deposited on its own, and the high half's lowest extracted bit moves to the top
// place of the low half's (with no place there, nothing is deposited in it): a shift of 64 bits
// by a count would take a chain of instructions between the two.
__attribute__((TEXTPLUG_BMI)) inline std::uint64_t PreviousAmong(std::uint64_t bits,
                                                                 std::uint64_t among) {
#if defined(__x86_64__)
  return Pdep(Pext(bits, among) >> 1, among);
#else
  const std::uint32_t low = _pext_u32(Low(bits), Low(among));
  const std::uint32_t high = _pext_u32(High(bits), High(among));
  const unsigned lowPlaces = static_cast<unsigned>(_mm_popcnt_u32(Low(among)));
  const std::uint32_t lowSource = low >> 1 | (high & 1) << ((lowPlaces - 1) & 31);
  return std::uint64_t{_pdep_u32(high >> 1, High(among))} << 32 | _pdep_u32(lowSource, Low(among));
#endif
}

// The low 64 bits of a vector.
__attribute__((target("sse2"))) inline std::uint64_t Low64(__m128i v) {
#if defined(__x86_64__)
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
#else
  std::uint64_t low = 0;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&low), v);
  return low;
#endif
}

}  // namespace textplug::bits
#endif

#pragma once

// Texts whose every unit is below 0x100 (ASCII and Latin-1, nearly every
// key there is) held a byte a unit: a million distinct keys of eight units
// take 8 MB so instead of 16.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PodBuffer.h"

namespace citemesh {

// Whether every unit of key fits in a byte. With SSE2, eight units at a
// time, the last eight read at once over those before them if need be, as
// WidenInto writes them: a loop a unit at a time would end after a
// different count for each key.
inline bool FitsInBytes(std::u16string_view key) noexcept {
  const char16_t* const p = key.data();
  const std::size_t n = key.size();
#if defined(__SSE2__)
  if (n >= 8) {
    __m128i any = _mm_setzero_si128();
    for (std::size_t at = 0; at + 8 < n; at += 8) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)));
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 8)));
    // The high byte of every unit is zero.
    return (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) & 0xAAAA) == 0xAAAA;
  }
#endif
  std::uint16_t any = 0;
  for (std::size_t k = 0; k < n; ++k) any |= static_cast<std::uint16_t>(p[k]);
  return any < 0x100;
}

// Writes key's units to out, a byte each; false when one of them does not
// fit in a byte, and out then holds nothing of use.
bool NarrowInto(std::u16string_view key, char* out) noexcept;

// The n bytes from as UTF-16 units, at to. With SSE2, a block at each end
// (overlapping if need be) rather than a byte at a time: a byte loop ends
// after a different count for each key, and its end is mispredicted at
// nearly every key.
inline void WidenInto(const char* from, std::size_t n, char16_t* to) noexcept {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  if (n >= 8) {
    auto eight = [&](std::size_t at) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), _mm_unpacklo_epi8(v, zero));
    };
    for (std::size_t at = 0; at + 8 < n; at += 8) eight(at);
    eight(n - 8);
    return;
  }
  if (n >= 4) {
    auto four = [&](std::size_t at) {
      std::int32_t w;
      std::memcpy(&w, from + at, 4);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(to + at), _mm_unpacklo_epi8(_mm_cvtsi32_si128(w), zero));
    };
    four(0);
    four(n - 4);
    return;
  }
#endif
  for (std::size_t k = 0; k < n; ++k) to[k] = static_cast<unsigned char>(from[k]);
}

// A narrow text as UTF-16: a view of scratch (a std::u16string or a
// TPodBuffer<char16_t>), which it is widened into.
template <class TScratch>
std::u16string_view Widened(std::string_view narrow, TScratch& scratch) {
  scratch.resize(narrow.size());
  WidenInto(narrow.data(), narrow.size(), scratch.data());
  return {scratch.data(), narrow.size()};
}

// The bytes of narrow as UTF-16 units, rewritten in place in the same
// memory grown to twice its size: held once, never a copy beside them.
TPodBuffer<char16_t> WidenInPlace(TPodBuffer<char>&& narrow);

}  // namespace citemesh

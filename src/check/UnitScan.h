#pragma once

// Searching UTF-16 text for one or two units, eight or sixteen at a time
// where the processor allows. Internal to the check.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace citemesh::scan {

#if defined(__SSE2__)
// The first unit equal to c in [p, end), or end.
inline const char16_t* FindUnit(const char16_t* p, const char16_t* end, char16_t c) noexcept {
  const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
  for (; end - p >= 16; p += 16) {
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), needle);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), needle);
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) {
      const unsigned low = static_cast<unsigned>(_mm_movemask_epi8(a));
      if (low != 0) return p + (__builtin_ctz(low) >> 1);
      return p + 8 + (__builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(b))) >> 1);
    }
  }
  while (p < end && *p != c) ++p;
  return p;
}

// The first unit equal to c or d in [p, end), or end.
inline const char16_t* FindEither(const char16_t* p, const char16_t* end, char16_t c, char16_t d) noexcept {
  const __m128i one = _mm_set1_epi16(static_cast<short>(c));
  const __m128i other = _mm_set1_epi16(static_cast<short>(d));
  for (; end - p >= 8; p += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, one), _mm_cmpeq_epi16(units, other))));
    if (mask != 0) return p + (__builtin_ctz(mask) >> 1);
  }
  while (p < end && *p != c && *p != d) ++p;
  return p;
}
#else
inline const char16_t* FindUnit(const char16_t* p, const char16_t* end, char16_t c) noexcept {
  while (p < end && *p != c) ++p;
  return p;
}

inline const char16_t* FindEither(const char16_t* p, const char16_t* end, char16_t c, char16_t d) noexcept {
  while (p < end && *p != c && *p != d) ++p;
  return p;
}
#endif

}  // namespace citemesh::scan

#include "UnitScan.h"

#include <cstdint>

#include "Utf8.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CITEMESH_X86 1
#endif

namespace citemesh::scan {

namespace impl {

namespace {

// Checks the character that begins at p: returns how many units it has,
// or 0 when it is no text.
inline unsigned Check(const char* p, const char* end) noexcept {
  const auto c = utf8::Decode(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end));
  return c.Status == utf8::TChar::Valid ? c.Length : 0;
}

inline unsigned Check(const char16_t* p, const char16_t* end) noexcept {
  if (*p >= 0xDC00 && *p <= 0xDFFF) return 0;  // a low half without its high one
  if (*p >= 0xD800 && *p <= 0xDBFF) return p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF ? 2 : 0;
  return 1;
}

// Whether a unit is one that Check must see: a byte of 0x80 or more, or a
// surrogate.
inline bool NeedsCheck(char c) noexcept { return static_cast<unsigned char>(c) >= 0x80; }
inline bool NeedsCheck(char16_t u) noexcept { return u >= 0xD800 && u <= 0xDFFF; }

template <class TUnit>
TFound<TUnit> Scalar(const TUnit* p, const TUnit* end, const TUnit* checkedTo) noexcept {
  for (; p < end; ++p) {
    if (*p == u'[') return {p, nullptr};
    if (p < checkedTo || !NeedsCheck(*p)) continue;
    const unsigned length = Check(p, end);
    if (length == 0) return {p, p};
    checkedTo = p + length;
  }
  return {end, nullptr};
}

// One chunk of the vector search, given the bits of its "[" units and of
// the units to check. Returns whether the search ends in this chunk.
template <class TUnit>
inline bool Resolve(const TUnit* chunk, const TUnit* end, std::uint64_t open, std::uint64_t check,
                    const TUnit*& checkedTo, TFound<TUnit>& found) noexcept {
  // Only what stands before the first "[" is checked now; the rest is read
  // again after the key.
  if (open != 0) check &= (open & (~open + 1)) - 1;
  while (check != 0) {
    const TUnit* q = chunk + __builtin_ctzll(check);
    check &= check - 1;
    if (q < checkedTo) continue;  // the rest of a character checked already
    const unsigned length = Check(q, end);
    if (length == 0) {
      found = {q, q};
      return true;
    }
    checkedTo = q + length;
  }
  if (open == 0) return false;
  found = {chunk + __builtin_ctzll(open), nullptr};
  return true;
}

}  // namespace

TFound<char> Plain(const char* p, const char* end) noexcept { return Scalar(p, end, p); }
TFound<char16_t> Plain(const char16_t* p, const char16_t* end) noexcept { return Scalar(p, end, p); }

#if defined(CITEMESH_X86)
namespace {

inline std::uint64_t Bits16(__m128i lanes) noexcept { return static_cast<std::uint32_t>(_mm_movemask_epi8(lanes)); }

// Eight UTF-16 units: lanes of all ones where the unit is "[", and where it
// is a surrogate.
inline __m128i Opens16(__m128i units) noexcept { return _mm_cmpeq_epi16(units, _mm_set1_epi16('[')); }
inline __m128i Surrogates16(__m128i units) noexcept {
  const __m128i offset = _mm_sub_epi16(units, _mm_set1_epi16(static_cast<short>(0xD800)));
  return _mm_cmpeq_epi16(_mm_subs_epu16(offset, _mm_set1_epi16(0x7FF)), _mm_setzero_si128());
}

}  // namespace

TFound<char> Sse2(const char* p, const char* end) noexcept {
  const char* checkedTo = p;
  TFound<char> found{};
  const __m128i open = _mm_set1_epi8('[');
  for (; end - p >= 64; p += 64) {
    std::uint64_t opens = 0;
    std::uint64_t highs = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      opens |= Bits16(_mm_cmpeq_epi8(bytes, open)) << (16 * k);
      highs |= Bits16(bytes) << (16 * k);
    }
    if ((opens | highs) != 0 && Resolve(p, end, opens, highs, checkedTo, found)) return found;
  }
  return Scalar(p, end, checkedTo);
}

TFound<char16_t> Sse2(const char16_t* p, const char16_t* end) noexcept {
  const char16_t* checkedTo = p;
  TFound<char16_t> found{};
  for (; end - p >= 32; p += 32) {
    std::uint64_t opens = 0;
    std::uint64_t surrogates = 0;
    for (int k = 0; k < 2; ++k) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 8));
      // One byte a unit, in text order.
      opens |= Bits16(_mm_packs_epi16(Opens16(a), Opens16(b))) << (16 * k);
      surrogates |= Bits16(_mm_packs_epi16(Surrogates16(a), Surrogates16(b))) << (16 * k);
    }
    if ((opens | surrogates) != 0 && Resolve(p, end, opens, surrogates, checkedTo, found)) return found;
  }
  return Scalar(p, end, checkedTo);
}

__attribute__((target("avx2"))) TFound<char> Avx2(const char* p, const char* end) noexcept {
  const char* checkedTo = p;
  TFound<char> found{};
  const __m256i open = _mm256_set1_epi8('[');
  for (; end - p >= 64; p += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const std::uint64_t opens = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, open))) |
                                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, open)))) << 32;
    const std::uint64_t highs = static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
                                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32;
    if ((opens | highs) != 0 && Resolve(p, end, opens, highs, checkedTo, found)) return found;
  }
  return Scalar(p, end, checkedTo);
}

__attribute__((target("avx2"))) TFound<char16_t> Avx2(const char16_t* p, const char16_t* end) noexcept {
  const char16_t* checkedTo = p;
  TFound<char16_t> found{};
  const __m256i open = _mm256_set1_epi16('[');
  const __m256i base = _mm256_set1_epi16(static_cast<short>(0xD800));
  const __m256i span = _mm256_set1_epi16(0x7FF);
  for (; end - p >= 32; p += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
    const __m256i sa = _mm256_cmpeq_epi16(_mm256_subs_epu16(_mm256_sub_epi16(a, base), span), _mm256_setzero_si256());
    const __m256i sb = _mm256_cmpeq_epi16(_mm256_subs_epu16(_mm256_sub_epi16(b, base), span), _mm256_setzero_si256());
    // packs works within each 128-bit half; the permute puts the bytes back
    // in text order, one a unit.
    const __m256i opens = _mm256_permute4x64_epi64(
        _mm256_packs_epi16(_mm256_cmpeq_epi16(a, open), _mm256_cmpeq_epi16(b, open)), 0xD8);
    const __m256i surrogates = _mm256_permute4x64_epi64(_mm256_packs_epi16(sa, sb), 0xD8);
    const std::uint64_t o = static_cast<std::uint32_t>(_mm256_movemask_epi8(opens));
    const std::uint64_t s = static_cast<std::uint32_t>(_mm256_movemask_epi8(surrogates));
    if ((o | s) != 0 && Resolve(p, end, o, s, checkedTo, found)) return found;
  }
  return Scalar(p, end, checkedTo);
}

bool HasSse2() noexcept { return true; }
bool HasAvx2() noexcept {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
}
#else
TFound<char> Sse2(const char* p, const char* end) noexcept { return Plain(p, end); }
TFound<char16_t> Sse2(const char16_t* p, const char16_t* end) noexcept { return Plain(p, end); }
TFound<char> Avx2(const char* p, const char* end) noexcept { return Plain(p, end); }
TFound<char16_t> Avx2(const char16_t* p, const char16_t* end) noexcept { return Plain(p, end); }
bool HasSse2() noexcept { return false; }
bool HasAvx2() noexcept { return false; }
#endif

}  // namespace impl

namespace {
const bool UseAvx2 = impl::HasAvx2();
}  // namespace

TFound<char> FindOpen(const char* p, const char* end) noexcept {
  return UseAvx2 ? impl::Avx2(p, end) : impl::Sse2(p, end);
}

TFound<char16_t> FindOpen(const char16_t* p, const char16_t* end) noexcept {
  return UseAvx2 ? impl::Avx2(p, end) : impl::Sse2(p, end);
}

}  // namespace citemesh::scan

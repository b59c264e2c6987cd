#include "UnitScan.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CITEMESH_X86 1
#endif

namespace citemesh::scan {

namespace impl {

namespace {
template <class TUnit>
const TUnit* Scalar(const TUnit* p, const TUnit* end) noexcept {
  while (p < end && *p != u'[' && static_cast<std::uint32_t>(*p) < 0x80) ++p;
  return p;
}
}  // namespace

const char* Plain(const char* p, const char* end) noexcept { return Scalar(p, end); }
const char16_t* Plain(const char16_t* p, const char16_t* end) noexcept { return Scalar(p, end); }

#if defined(CITEMESH_X86)
// Sixteen bytes whose high bit is set where the byte is "[" or 0x80 or more.
inline __m128i Marks(__m128i bytes) noexcept { return _mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('['))); }
// Eight UTF-16 units as eight lanes of all ones where the unit is "[" or
// 0x80 or more (packus would saturate units from 0x8000 on to zero).
inline __m128i Marks16(const char16_t* p) noexcept {
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i low = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
  return _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('[')), _mm_xor_si128(low, _mm_set1_epi16(-1)));
}
// Sixteen units as sixteen bytes whose high bit marks "[" or 0x80 or more.
inline __m128i Narrow(const char16_t* p) noexcept { return _mm_packs_epi16(Marks16(p), Marks16(p + 8)); }

inline std::uint64_t Mask16(__m128i bytes) noexcept { return static_cast<std::uint32_t>(_mm_movemask_epi8(Marks(bytes))); }
inline __m128i Load(const char* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

const char* Sse2(const char* p, const char* end) noexcept {
  for (; end - p >= 64; p += 64) {
    const std::uint64_t mask = Mask16(Load(p)) | Mask16(Load(p + 16)) << 16 | Mask16(Load(p + 32)) << 32 |
                               Mask16(Load(p + 48)) << 48;
    if (mask != 0) return p + __builtin_ctzll(mask);
  }
  return Scalar(p, end);
}

const char16_t* Sse2(const char16_t* p, const char16_t* end) noexcept {
  for (; end - p >= 32; p += 32) {
    const std::uint64_t mask = static_cast<std::uint32_t>(_mm_movemask_epi8(Narrow(p))) |
                               static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(Narrow(p + 16)))) << 16;
    if (mask != 0) return p + __builtin_ctzll(mask);
  }
  return Scalar(p, end);
}

// The same thirty-two bytes at a time: as a mask, bit k set where byte k is
// "[" or 0x80 or more.
__attribute__((target("avx2"))) std::uint32_t Marks32(const void* at) noexcept {
  const __m256i bytes = _mm256_loadu_si256(static_cast<const __m256i*>(at));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_or_si256(bytes, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('[')))));
}

__attribute__((target("avx2"))) const char* Avx2(const char* p, const char* end) noexcept {
  for (; end - p >= 64; p += 64) {
    const std::uint64_t mask = Marks32(p) | static_cast<std::uint64_t>(Marks32(p + 32)) << 32;
    if (mask != 0) return p + __builtin_ctzll(mask);
  }
  return Scalar(p, end);
}

__attribute__((target("avx2"))) const char16_t* Avx2(const char16_t* p, const char16_t* end) noexcept {
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
  const __m256i open = _mm256_set1_epi16('[');
  const __m256i ones = _mm256_set1_epi16(-1);
  for (; end - p >= 32; p += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
    const __m256i ma = _mm256_or_si256(_mm256_cmpeq_epi16(a, open),
                                       _mm256_xor_si256(_mm256_cmpeq_epi16(_mm256_and_si256(a, high), _mm256_setzero_si256()), ones));
    const __m256i mb = _mm256_or_si256(_mm256_cmpeq_epi16(b, open),
                                       _mm256_xor_si256(_mm256_cmpeq_epi16(_mm256_and_si256(b, high), _mm256_setzero_si256()), ones));
    // packs works within each 128-bit half; the permute puts the bytes back
    // in text order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(ma, mb), 0xD8);
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
  return Scalar(p, end);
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
const char* Sse2(const char* p, const char* end) noexcept { return Scalar(p, end); }
const char16_t* Sse2(const char16_t* p, const char16_t* end) noexcept { return Scalar(p, end); }
const char* Avx2(const char* p, const char* end) noexcept { return Scalar(p, end); }
const char16_t* Avx2(const char16_t* p, const char16_t* end) noexcept { return Scalar(p, end); }
bool HasSse2() noexcept { return false; }
bool HasAvx2() noexcept { return false; }
#endif

}  // namespace impl

namespace {
const bool UseAvx2 = impl::HasAvx2();
}  // namespace

const char* FindOpenOrHigh(const char* p, const char* end) noexcept {
  return UseAvx2 ? impl::Avx2(p, end) : impl::Sse2(p, end);
}

const char16_t* FindOpenOrHigh(const char16_t* p, const char16_t* end) noexcept {
  return UseAvx2 ? impl::Avx2(p, end) : impl::Sse2(p, end);
}

}  // namespace citemesh::scan

// The search of UnitScan.h with AVX2. This file alone is compiled for AVX2
// (see CMakeLists.txt); its code runs only where the processor has it.

#include "UnitScanKernel.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace citemesh::scan::impl {

#if defined(__AVX2__)
namespace {

struct TAvx2 {
  static constexpr int Bytes = 32;
  static __m256i Load(const void* p) noexcept { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static std::uint64_t Bits(__m256i lanes) noexcept { return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes)); }
  static std::uint64_t Opens(__m256i bytes) noexcept { return Bits(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('['))); }
  static std::uint64_t Highs(__m256i bytes) noexcept { return Bits(bytes); }
  static __m256i Surrogates(__m256i units) noexcept {
    const __m256i offset = _mm256_sub_epi16(units, _mm256_set1_epi16(static_cast<short>(0xD800)));
    return _mm256_cmpeq_epi16(_mm256_subs_epu16(offset, _mm256_set1_epi16(0x7FF)), _mm256_setzero_si256());
  }
  // packs works within each 128-bit half; the permute puts the bytes back
  // in text order, one a unit.
  static std::uint64_t Pack(__m256i a, __m256i b) noexcept {
    return Bits(_mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8));
  }
  static std::uint64_t Opens16(__m256i a, __m256i b) noexcept {
    const __m256i open = _mm256_set1_epi16('[');
    return Pack(_mm256_cmpeq_epi16(a, open), _mm256_cmpeq_epi16(b, open));
  }
  static std::uint64_t Surrogates16(__m256i a, __m256i b) noexcept { return Pack(Surrogates(a), Surrogates(b)); }
};

}  // namespace

TFound<char> Avx2(const char* p, const char* end) noexcept { return Search<TAvx2>(p, end); }
TFound<char16_t> Avx2(const char16_t* p, const char16_t* end) noexcept { return Search<TAvx2>(p, end); }
#else
TFound<char> Avx2(const char* p, const char* end) noexcept { return Plain(p, end); }
TFound<char16_t> Avx2(const char16_t* p, const char16_t* end) noexcept { return Plain(p, end); }
#endif

}  // namespace citemesh::scan::impl

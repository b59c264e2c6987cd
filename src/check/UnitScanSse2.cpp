// The search of UnitScan.h with SSE2, which every x86-64 processor has, and
// the plain loop.

#include "UnitScanKernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace citemesh::scan::impl {

TFound<char> Plain(const char* p, const char* end) noexcept { return Scalar(p, end, p); }
TFound<char16_t> Plain(const char16_t* p, const char16_t* end) noexcept { return Scalar(p, end, p); }

#if defined(__SSE2__)
namespace {

// Supplies the operations Search is instantiated with: unaligned 16-byte loads, and tests whose
// result has one bit per byte or unit, bit 0 for the lowest address.
struct TSse2 {
  static constexpr int Bytes = 16;
  static __m128i Load(const void* p) noexcept { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static std::uint64_t Bits(__m128i lanes) noexcept { return static_cast<std::uint32_t>(_mm_movemask_epi8(lanes)); }
  static std::uint64_t Opens(__m128i bytes) noexcept { return Bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('['))); }
  // No comparison is needed: the mask takes the top bit of each byte, which is set just for bytes
  // from 0x80 up.
  static std::uint64_t Highs(__m128i bytes) noexcept { return Bits(bytes); }
  static __m128i Surrogates(__m128i units) noexcept {
    // SSE2 has no unsigned 16-bit comparison, so the range test subtracts twice. The first
    // subtraction wraps, the second stops at 0, and only 0xD800 to 0xDFFF end at 0: 0xDFFF gives
    // 0x7FF, then 0; 0xE000 gives 0x800, then 1; 0x0041 wraps to 0x2841, then 0x2042.
    const __m128i offset = _mm_sub_epi16(units, _mm_set1_epi16(static_cast<short>(0xD800)));
    return _mm_cmpeq_epi16(_mm_subs_epu16(offset, _mm_set1_epi16(0x7FF)), _mm_setzero_si128());
  }
  // packs makes one byte of each 16-bit lane, in order.
  static std::uint64_t Opens16(__m128i a, __m128i b) noexcept {
    const __m128i open = _mm_set1_epi16('[');
    // A lane that matches is 0xFFFF, which is -1 and saturates to the byte 0xFF, so its top bit
    // survives the packing. Units of a take bits 0 to 7, those of b bits 8 to 15.
    return Bits(_mm_packs_epi16(_mm_cmpeq_epi16(a, open), _mm_cmpeq_epi16(b, open)));
  }
  static std::uint64_t Surrogates16(__m128i a, __m128i b) noexcept {
    return Bits(_mm_packs_epi16(Surrogates(a), Surrogates(b)));
  }
};

}  // namespace

TFound<char> Sse2(const char* p, const char* end) noexcept { return Search<TSse2>(p, end); }
TFound<char16_t> Sse2(const char16_t* p, const char16_t* end) noexcept { return Search<TSse2>(p, end); }
bool HasSse2() noexcept { return true; }
#else
TFound<char> Sse2(const char* p, const char* end) noexcept { return Plain(p, end); }
TFound<char16_t> Sse2(const char16_t* p, const char16_t* end) noexcept { return Plain(p, end); }
// Without SSE2 the functions above still link and give the plain loop's results.
bool HasSse2() noexcept { return false; }
#endif

}  // namespace citemesh::scan::impl

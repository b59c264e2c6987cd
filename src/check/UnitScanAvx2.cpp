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

  // Whole vectors of UTF-8 checked at once (Keiser and Lemire's lookup
  // method): text with a non-ASCII letter every few words would otherwise
  // decode each one by itself. Each byte is judged with the three before it,
  // by three table lookups on the nibbles of a byte and of the one before,
  // which flag every wrong pair of bytes, and by where the leads two and
  // three bytes back say continuation bytes must stand.
  static constexpr bool ChecksUtf8 = true;
  static bool Any(__m256i v) noexcept { return _mm256_testz_si256(v, v) == 0; }

  // Nonzero where bytes, with the 32 bytes before them, break UTF-8.
  static __m256i Utf8Errors(__m256i bytes, __m256i before) noexcept {
    // A pair of bytes is wrong when all three lookups share a bit: each bit
    // is one way to go wrong.
    constexpr char Short = 1 << 0;       // a lead or ASCII where a continuation must be
    constexpr char Long = 1 << 1;        // a continuation after ASCII
    constexpr char Overlong3 = 1 << 2;   // E0 80..9F
    constexpr char Large = 1 << 3;       // past U+10FFFF: F4 90..BF, F5..FF 90..BF
    constexpr char Surrogate = 1 << 4;   // ED A0..BF
    constexpr char Overlong2 = 1 << 5;   // C0 or C1 first
    constexpr char Large80 = 1 << 6;     // F5..FF 80..8F; also F0 80..8F, too long a form
    constexpr char TwoConts = static_cast<char>(0x80);  // a continuation after a continuation
    constexpr char Any1 = Short | Long | TwoConts;  // decided by the first byte's high nibble alone
    const __m256i lowNibbles = _mm256_set1_epi8(0x0F);
    auto high = [&](__m256i v) { return _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibbles); };
    // The byte before each byte, and two and three before.
    const __m256i joined = _mm256_permute2x128_si256(before, bytes, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(bytes, joined, 15);
    const __m256i prev2 = _mm256_alignr_epi8(bytes, joined, 14);
    const __m256i prev3 = _mm256_alignr_epi8(bytes, joined, 13);
    const __m256i firstHigh = _mm256_shuffle_epi8(
        _mm256_setr_epi8(Long, Long, Long, Long, Long, Long, Long, Long, TwoConts, TwoConts, TwoConts, TwoConts,
                         Short | Overlong2, Short, Short | Overlong3 | Surrogate, Short | Large | Large80,
                         Long, Long, Long, Long, Long, Long, Long, Long, TwoConts, TwoConts, TwoConts, TwoConts,
                         Short | Overlong2, Short, Short | Overlong3 | Surrogate, Short | Large | Large80),
        high(prev1));
    constexpr char Past = Any1 | Large | Large80;  // a low nibble of 5 or more: F5..FF
    const __m256i firstLow = _mm256_shuffle_epi8(
        _mm256_setr_epi8(Any1 | Overlong3 | Overlong2 | Large80, Any1 | Overlong2, Any1, Any1, Any1 | Large, Past,
                         Past, Past, Past, Past, Past, Past, Past, Past | Surrogate, Past, Past,
                         Any1 | Overlong3 | Overlong2 | Large80, Any1 | Overlong2, Any1, Any1, Any1 | Large, Past,
                         Past, Past, Past, Past, Past, Past, Past, Past | Surrogate, Past, Past),
        _mm256_and_si256(prev1, lowNibbles));
    constexpr char Cont8 = Long | Overlong2 | TwoConts | Overlong3 | Large80;  // 80..8F
    constexpr char Cont9 = Long | Overlong2 | TwoConts | Overlong3 | Large;    // 90..9F
    constexpr char ContAB = Long | Overlong2 | TwoConts | Surrogate | Large;  // A0..BF
    const __m256i secondHigh = _mm256_shuffle_epi8(
        _mm256_setr_epi8(Short, Short, Short, Short, Short, Short, Short, Short, Cont8, Cont9, ContAB, ContAB, Short,
                         Short, Short, Short, Short, Short, Short, Short, Short, Short, Short, Short, Cont8, Cont9,
                         ContAB, ContAB, Short, Short, Short, Short),
        high(bytes));
    const __m256i pairs = _mm256_and_si256(_mm256_and_si256(firstHigh, firstLow), secondHigh);
    // A lead of three or four bytes, two or three back, asks for a
    // continuation here: its high bit, where the pairs say TwoConts, clears
    // what is right, and where no continuation stands it is wrong.
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must, pairs);
  }

  // Nonzero when the last character of bytes runs on past them.
  static __m256i EndsInside(__m256i bytes) noexcept {
    const __m256i most = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                          static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    return _mm256_subs_epu8(bytes, most);
  }
};

}  // namespace

TFound<char> Avx2(const char* p, const char* end) noexcept { return Search<TAvx2>(p, end); }
TFound<char16_t> Avx2(const char16_t* p, const char16_t* end) noexcept { return Search<TAvx2>(p, end); }
#else
TFound<char> Avx2(const char* p, const char* end) noexcept { return Plain(p, end); }
TFound<char16_t> Avx2(const char16_t* p, const char16_t* end) noexcept { return Plain(p, end); }
#endif

}  // namespace citemesh::scan::impl

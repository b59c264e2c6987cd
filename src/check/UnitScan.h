#pragma once

// The one search that reading text for keys spends its time in: the next
// "[", checking on the way that the text is text (UTF-8 sequences whole and
// valid, UTF-16 surrogates paired). Sixty-four bytes at a time, with the
// widest vectors the processor has (AVX2 where it is found at run time, else
// SSE2), and a character at a time only for what needs checking.

namespace citemesh::scan {

template <class TUnit>
struct TFound {
  const TUnit* At;       // the first "[", or end
  const TUnit* Invalid;  // the first character before At that is no text, or null
};

// Searches [p, end), which must not cut a character.
TFound<char> FindOpen(const char* p, const char* end) noexcept;
TFound<char16_t> FindOpen(const char16_t* p, const char16_t* end) noexcept;

// Each way the search is done, for tests to hold against each other.
namespace impl {
TFound<char> Plain(const char* p, const char* end) noexcept;
TFound<char16_t> Plain(const char16_t* p, const char16_t* end) noexcept;
TFound<char> Sse2(const char* p, const char* end) noexcept;
TFound<char16_t> Sse2(const char16_t* p, const char16_t* end) noexcept;
TFound<char> Avx2(const char* p, const char* end) noexcept;
TFound<char16_t> Avx2(const char16_t* p, const char16_t* end) noexcept;
bool HasSse2() noexcept;
bool HasAvx2() noexcept;
}  // namespace impl

}  // namespace citemesh::scan

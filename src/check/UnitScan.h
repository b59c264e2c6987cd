#pragma once

// The one search that reading text for keys spends its time in: the next
// "[" or unit of 0x80 or more, sixty-four bytes at a time, with the widest
// vectors the processor has (AVX2 where it is found at run time, else SSE2).

namespace citemesh::scan {

// The first "[" or unit of 0x80 or more in [p, end), or end.
const char* FindOpenOrHigh(const char* p, const char* end) noexcept;
const char16_t* FindOpenOrHigh(const char16_t* p, const char16_t* end) noexcept;

// Each way the search is done, for tests to hold against each other: the
// vector ones give end for no match, like the plain loop.
namespace impl {
const char* Plain(const char* p, const char* end) noexcept;
const char16_t* Plain(const char16_t* p, const char16_t* end) noexcept;
const char* Sse2(const char* p, const char* end) noexcept;
const char16_t* Sse2(const char16_t* p, const char16_t* end) noexcept;
const char* Avx2(const char* p, const char* end) noexcept;
const char16_t* Avx2(const char16_t* p, const char16_t* end) noexcept;
bool HasSse2() noexcept;
bool HasAvx2() noexcept;
}  // namespace impl

}  // namespace citemesh::scan

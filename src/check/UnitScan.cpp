/*
 * Sends each search for "[" to the AVX2 or the SSE2 version, as the processor allows.
 */
#include "UnitScan.h"

namespace citemesh::scan {

namespace impl {

bool HasAvx2() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
#else
  return false;
#endif
}

}  // namespace impl

namespace {
// Reads as false until it is initialised, so a search run earlier, during static initialisation,
// takes the SSE2 way.
const bool UseAvx2 = impl::HasAvx2();
}  // namespace

TFound<char> FindOpen(const char* p, const char* end) noexcept {
  return UseAvx2 ? impl::Avx2(p, end) : impl::Sse2(p, end);
}

TFound<char16_t> FindOpen(const char16_t* p, const char16_t* end) noexcept {
  return UseAvx2 ? impl::Avx2(p, end) : impl::Sse2(p, end);
}

}  // namespace citemesh::scan

#pragma once

// The search of UnitScan.h, written once over a vector type: each
// instruction set's file instantiates it with vectors of its own width
// (UnitScanSse2.cpp, UnitScanAvx2.cpp, the latter compiled for AVX2). Every
// name here has internal linkage, so that the code each file compiles for its
// instruction set stays in that file. Internal to the check.

#include <cstdint>

#include "UnitScan.h"
#include "Utf8.h"

namespace citemesh::scan {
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

// Sixty-four bytes at a time. TVector gives, for its Bytes bytes at p, the
// bits of the bytes that are "[" and of those of 0x80 or more; and for two
// vectors of UTF-16 units, one bit a unit in text order, of the units that
// are "[" and of the surrogates.
//
// Bytes of 0x80 or more are checked a character at a time, unless TVector
// can check UTF-8 a vector at a time (ChecksUtf8): then a chunk whose
// characters it finds valid, none of them running on past it, has nothing
// left to check one by one. Any other chunk is still checked a character at
// a time, which finds exactly where the text goes wrong.
// The search starts where a character does, so that nothing runs into its
// first chunk from before.
template <class TVector>
TFound<char> Search(const char* p, const char* end) noexcept {
  constexpr int Vectors = 64 / TVector::Bytes;
  constexpr bool checksUtf8 = requires { TVector::ChecksUtf8; };
  const char* checkedTo = p;
  TFound<char> found{};
  // The vector before the chunk: none before the first, which is as good
  // as ASCII.
  [[maybe_unused]] decltype(TVector::Load(p)) before{};
  for (; end - p >= 64; p += 64) {
    std::uint64_t opens = 0;
    std::uint64_t highs = 0;
    decltype(before) bytes[Vectors];
    for (int k = 0; k < Vectors; ++k) {
      bytes[k] = TVector::Load(p + k * TVector::Bytes);
      opens |= TVector::Opens(bytes[k]) << (k * TVector::Bytes);
      highs |= TVector::Highs(bytes[k]) << (k * TVector::Bytes);
    }
    if constexpr (checksUtf8) {
      if (highs != 0) {
        auto errors = TVector::EndsInside(bytes[Vectors - 1]);
        for (int k = 0; k < Vectors; ++k) errors |= TVector::Utf8Errors(bytes[k], k == 0 ? before : bytes[k - 1]);
        if (!TVector::Any(errors)) highs = 0;
      }
      before = bytes[Vectors - 1];
    }
    if ((opens | highs) != 0 && Resolve(p, end, opens, highs, checkedTo, found)) return found;
  }
  return Scalar(p, end, checkedTo);
}

template <class TVector>
TFound<char16_t> Search(const char16_t* p, const char16_t* end) noexcept {
  constexpr int Units = TVector::Bytes / 2;  // in one vector
  const char16_t* checkedTo = p;
  TFound<char16_t> found{};
  for (; end - p >= 32; p += 32) {
    std::uint64_t opens = 0;
    std::uint64_t surrogates = 0;
    for (int k = 0; k < 32 / (2 * Units); ++k) {
      const auto a = TVector::Load(p + 2 * Units * k);
      const auto b = TVector::Load(p + 2 * Units * k + Units);
      opens |= TVector::Opens16(a, b) << (2 * Units * k);
      surrogates |= TVector::Surrogates16(a, b) << (2 * Units * k);
    }
    if ((opens | surrogates) != 0 && Resolve(p, end, opens, surrogates, checkedTo, found)) return found;
  }
  return Scalar(p, end, checkedTo);
}

}  // namespace
}  // namespace citemesh::scan

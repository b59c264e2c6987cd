#pragma once

// Texts whose every unit is below 0x100 (ASCII and Latin-1, nearly every
// key there is) held a byte a unit: a million distinct keys of eight units
// take 8 MB so instead of 16.

#include <cstddef>
#include <string_view>

#include "PodBuffer.h"

namespace citemesh {

// Writes key's units to out, a byte each; false when one of them does not
// fit in a byte, and out then holds nothing of use.
bool NarrowInto(std::u16string_view key, char* out) noexcept;

// The n bytes from as UTF-16 units, at to.
void WidenInto(const char* from, std::size_t n, char16_t* to) noexcept;

// A narrow text as UTF-16: a view of scratch (a std::u16string or a
// TPodBuffer<char16_t>), which it is widened into.
template <class TScratch>
std::u16string_view Widened(std::string_view narrow, TScratch& scratch) {
  scratch.resize(narrow.size());
  WidenInto(narrow.data(), narrow.size(), scratch.data());
  return {scratch.data(), narrow.size()};
}

// The bytes of narrow as UTF-16 units, rewritten in place in the same
// memory grown to twice its size: held once, never a copy beside them.
TPodBuffer<char16_t> WidenInPlace(TPodBuffer<char>&& narrow);

}  // namespace citemesh

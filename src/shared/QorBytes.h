#pragma once

// Copying a few bytes inline, where a call to memcpy costs more than the
// copying itself.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qor {

// The n bytes at p to out, n from sizeof(TWord) to twice that, as a word
// from the start and a word that ends at the end.
template <class TWord>
inline void CopyEnds(const char* p, std::size_t n, char* out) noexcept {
  TWord head;
  TWord tail;
  std::memcpy(&head, p, sizeof head);
  std::memcpy(&tail, p + n - sizeof tail, sizeof tail);
  std::memcpy(out, &head, sizeof head);
  std::memcpy(out + n - sizeof tail, &tail, sizeof tail);
}

// bytes to out. Sixteen bytes or fewer go as two words, or two halves of
// one, that overlap unless their number is a power of two.
inline void CopyBytes(std::string_view bytes, char* out) noexcept {
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  if (n > 16) {
    std::memcpy(out, p, n);
  } else if (n >= 8) {
    CopyEnds<std::uint64_t>(p, n, out);
  } else if (n >= 4) {
    CopyEnds<std::uint32_t>(p, n, out);
  } else {
    for (std::size_t k = 0; k < n; ++k) out[k] = p[k];
  }
}

}  // namespace qor

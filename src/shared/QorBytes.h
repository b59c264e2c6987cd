#pragma once

// Copying a few bytes inline, where a call to memcpy costs more than the
// copying itself.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qor {

// bytes to out. Sixteen bytes or fewer go as two words, or two halves of
// one, that overlap unless their number is a power of two.
inline void CopyBytes(std::string_view bytes, char* out) noexcept {
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  if (n > 16) {
    std::memcpy(out, p, n);
  } else if (n >= 8) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
  } else {
    for (std::size_t k = 0; k < n; ++k) out[k] = p[k];
  }
}

}  // namespace qor

#include "NarrowText.h"

#include <cstdint>
#include <cstring>

namespace citemesh {

bool NarrowInto(std::u16string_view key, char* out) noexcept {
  // No branch a unit: the loop is vectorised, and a key is seldom wide.
  std::uint16_t any = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    any |= static_cast<std::uint16_t>(key[i]);
    out[i] = static_cast<char>(key[i]);
  }
  return any < 0x100;
}

TPodBuffer<char16_t> WidenInPlace(TPodBuffer<char>&& narrow) {
  const std::size_t n = narrow.size();
  narrow.resize(2 * n);
  char* const bytes = narrow.data();
  // From the end down, a block at a time: the units of bytes [i, i + 16) go
  // to bytes [2i, 2i + 32), which never reach below i, so no byte is
  // overwritten before it is read.
  constexpr std::size_t Block = 16;
  std::size_t i = n;
  for (; i >= Block; i -= Block) {
    unsigned char in[Block];
    char16_t out[Block];
    std::memcpy(in, bytes + i - Block, Block);
    for (std::size_t k = 0; k < Block; ++k) out[k] = in[k];
    std::memcpy(bytes + 2 * (i - Block), out, sizeof out);
  }
  for (; i > 0; --i) {
    const char16_t unit = static_cast<unsigned char>(bytes[i - 1]);
    std::memcpy(bytes + 2 * (i - 1), &unit, sizeof unit);
  }
  return std::move(narrow).Reinterpret<char16_t>();
}

}  // namespace citemesh

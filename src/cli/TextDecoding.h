#pragma once

// Turns the bytes of a document into UTF-16 text for the check, and the
// report back into UTF-8.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace citemesh {

// The bytes are not text in a supported encoding. ByteOffset is 0-based.
class EDecodeError : public std::runtime_error {
 public:
  EDecodeError(const std::string& what, std::size_t byteOffset)
      : std::runtime_error(what), ByteOffset_(byteOffset) {}
  std::size_t ByteOffset() const noexcept { return ByteOffset_; }

 private:
  std::size_t ByteOffset_;
};

// UTF-8 with or without a byte-order mark, or UTF-16 LE/BE with one. Invalid
// UTF-8 (overlong forms, encoded surrogates, values past U+10FFFF, truncated
// sequences) throws. UTF-16 is passed on unit by unit, so an unpaired
// surrogate reaches the check, which reports it; an odd byte count throws.
std::u16string DecodeDocument(std::string_view bytes);

// Appends text as UTF-8. The text must hold no unpaired surrogate.
void AppendUtf8(std::string& out, std::u16string_view text);

}  // namespace citemesh

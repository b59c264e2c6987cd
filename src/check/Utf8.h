#pragma once

// Reading one UTF-8 character, as every reader of UTF-8 text in the program
// does: overlong forms, encoded surrogates, values past U+10FFFF and stray
// or missing continuation bytes are no characters.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace citemesh::utf8 {

struct TChar {
  enum TStatus : unsigned char { Valid, Invalid, Cut };
  char32_t CodePoint;
  unsigned char Length;  // bytes, when Valid
  TStatus Status;        // Cut: valid so far, but the bytes end inside it
};

// Both are always inlined: they are compiled into code for every
// instruction set (UnitScanAvx2.cpp among them), and an out-of-line copy
// compiled for one could serve the others.

// The length of the sequence that lead begins, or 0 when none begins with it.
[[gnu::always_inline]] constexpr unsigned SequenceLength(unsigned char lead) noexcept {
  return lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

// The character that begins at p, which is before end.
[[gnu::always_inline]] inline TChar Decode(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned length = SequenceLength(*p);
  if (length == 0) return {0, 0, TChar::Invalid};
  if (length == 1) return {*p, 1, TChar::Valid};
  char32_t cp = *p & (0x7F >> length);
  for (unsigned k = 1; k < length; ++k) {
    if (p + k >= end) return {0, 0, TChar::Cut};
    if ((p[k] & 0xC0) != 0x80) return {0, 0, TChar::Invalid};
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  static constexpr char32_t Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < Smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0, TChar::Invalid};
  return {cp, static_cast<unsigned char>(length), TChar::Valid};
}

// Bytes that are no UTF-8 text. ByteOffset is 0-based, counted from the
// start of the document.
class EInvalidUtf8 : public std::runtime_error {
 public:
  explicit EInvalidUtf8(std::size_t byteOffset)
      : std::runtime_error("invalid UTF-8 at byte offset " + std::to_string(byteOffset)), ByteOffset_(byteOffset) {}
  std::size_t ByteOffset() const noexcept { return ByteOffset_; }

 private:
  std::size_t ByteOffset_;
};

}  // namespace citemesh::utf8

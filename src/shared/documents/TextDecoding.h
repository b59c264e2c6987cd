#pragma once

// Turns the bytes of a text file into UTF-16 text, and UTF-16 text back
// into UTF-8.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qor {

// The bytes are not text in a supported encoding. ByteOffset is 0-based.
class EDecodeError : public std::runtime_error {
 public:
  EDecodeError(const std::string& what, std::size_t byteOffset)
      : std::runtime_error(what), ByteOffset_(byteOffset) {}
  std::size_t ByteOffset() const noexcept { return ByteOffset_; }

 private:
  std::size_t ByteOffset_;
};

// UTF-8 with or without a byte-order mark, or UTF-16 or UTF-32 (LE or BE)
// with one. Invalid UTF-8 (overlong forms, encoded surrogates, values past
// U+10FFFF, truncated sequences) throws, and so does UTF-32 holding a
// surrogate or a value past U+10FFFF. UTF-16 is passed on unit by unit, so an
// unpaired surrogate reaches the check, which reports it. A UTF-16 or UTF-32
// text that ends inside a character throws.
std::u16string DecodeDocument(std::string_view bytes);

// DecodeDocument piece by piece: the pieces, in order, are the document's
// bytes, cut anywhere. Errors name offsets from the document's start.
class TDocumentDecoder {
 public:
  // The text of the piece; bytes of a character cut at its end are held for
  // the next piece. The view lasts until the next call.
  std::u16string_view Feed(std::string_view piece);
  // Ends the document: the text of any bytes still held. Throws EDecodeError
  // when the document ends inside a character.
  std::u16string_view Finish();

 private:
  enum class TEncoding { Unknown, Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be };
  std::u16string_view Decode(std::string_view piece, bool final);
  std::u16string_view DecodeUtf8(std::string_view piece, bool final);
  std::u16string_view DecodeUtf16(std::string_view piece, bool final);
  std::u16string_view DecodeUtf32(std::string_view piece);
  char16_t* Room(std::size_t units);

  TEncoding Encoding_ = TEncoding::Unknown;
  std::string Held_;         // the first bytes before the encoding is known, or a cut character
  std::size_t Offset_ = 0;   // document offset of the first byte of Held_ or of the next piece
  std::unique_ptr<char16_t[]> Out_;
  std::size_t OutCapacity_ = 0;
};

// Appends UTF-8 text, with no byte-order mark to look for, as UTF-16.
// Throws EDecodeError on invalid UTF-8, offsets counted from utf8's start.
void AppendUtf16(std::u16string& out, std::string_view utf8);

// Appends text as UTF-8. The text must hold no unpaired surrogate.
void AppendUtf8(std::string& out, std::u16string_view text);
// The same into raw memory with room for three bytes a unit; returns the
// end of what it wrote.
char* EncodeUtf8(std::u16string_view text, char* out) noexcept;

}  // namespace qor

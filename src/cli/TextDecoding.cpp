/*
 * Converts between the bytes of a document and UTF-16 text. DecodeDocument picks a decoder by the
 * byte-order mark, cuts the mark off and passes its size along, so that the offsets in errors
 * count from the start of the document. AppendUtf8 goes the other way and joins surrogate pairs
 * again. Nothing is shared between calls, so several threads can convert at once.
 */
#include "TextDecoding.h"

#include <cstdint>
#include <cstring>

namespace citemesh {

namespace {

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian, std::size_t bomSize) {
  // After FF FE a single byte 41 gives offset 2 + 1 - 1 = 2, the byte left without a partner.
  if (bytes.size() % 2 != 0) {
    throw EDecodeError("UTF-16 text ends in the middle of a character at byte offset " +
                           std::to_string(bomSize + bytes.size() - 1),
                       bomSize + bytes.size() - 1);
  }
  std::u16string text(bytes.size() / 2, u'\0');
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Putting the bytes together by shifts makes the result independent of the machine's own byte
    // order.
    const unsigned hi = bigEndian ? p[2 * i] : p[2 * i + 1];
    const unsigned lo = bigEndian ? p[2 * i + 1] : p[2 * i];
    text[i] = static_cast<char16_t>((hi << 8) | lo);
  }
  return text;
}

[[noreturn]] void InvalidUtf8(std::size_t offset) {
  throw EDecodeError("invalid UTF-8 at byte offset " + std::to_string(offset), offset);
}

std::u16string DecodeUtf8(std::string_view bytes, std::size_t bomSize) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // UTF-16 never needs more units than UTF-8 has bytes.
  std::u16string text(n, u'\0');
  char16_t* out = text.data();
  std::size_t i = 0;
  while (i < n) {
    // Plain ASCII dominates real documents: take it eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t chunk;
      std::memcpy(&chunk, p + i, 8);
      // The mask tests the top bit of all eight bytes at once. A chunk with a non-ASCII byte is
      // left to the code below, one character at a time, as are the last seven bytes or fewer.
      if ((chunk & 0x8080808080808080ull) != 0) break;
      for (int k = 0; k < 8; ++k) *out++ = p[i + k];
      i += 8;
    }
    if (i >= n) break;
    const unsigned b0 = p[i];
    if (b0 < 0x80) {
      *out++ = static_cast<char16_t>(b0);
      ++i;
      continue;
    }
    std::size_t length;
    char32_t cp;
    char32_t min;
    // Bytes 80 to C1 and F5 to FF start no valid sequence. For E2 82 AC the lead byte gives 2, and
    // the loop below makes 82 and then 20AC, in hex.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
      InvalidUtf8(bomSize + i);
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) InvalidUtf8(bomSize + i);
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // min catches overlong forms such as E0 80 80, which decodes to 0; F4 90 80 80 gives 110000 in
    // hex, past the last code point.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) InvalidUtf8(bomSize + i);
    if (cp >= 0x10000) {
      *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(cp);
    }
    i += length;
  }
  // The text was made with one unit per byte, so the unused end is cut off: the three bytes E2 82
  // AC leave one unit.
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

}  // namespace

std::u16string DecodeDocument(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return DecodeUtf8(bytes.substr(3), 3);
  if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false, 2);
  if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true, 2);
  return DecodeUtf8(bytes, 0);
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      // D83D DE00 gives 10000 + F400 + 200 = 1F600 in hex; ++i takes the second unit, so the loop
      // does not meet it again.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

}  // namespace citemesh

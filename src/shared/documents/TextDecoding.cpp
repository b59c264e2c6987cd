/*
 * Decodes a byte stream into UTF-16 and encodes UTF-16 back into UTF-8. Decode picks the encoding
 * from the first four bytes, then passes each piece to the decoder for that encoding; Held_
 * carries a character cut between pieces, and Offset_ the document position that errors name. The
 * decoders write into one buffer obtained from Room and return a view of it, so a result has to be
 * copied before the next call. AppendUtf16 needs none of this state and goes straight to
 * DecodeUtf8Run. A decoder serves one document, since the chosen encoding is not reset.
 */
#include "TextDecoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qor {

namespace {

[[noreturn]] void InvalidUtf8(std::size_t offset) {
  throw EDecodeError("invalid UTF-8 at byte offset " + std::to_string(offset), offset);
}

[[noreturn]] void CutCharacter(const char* encoding, std::size_t offset) {
  throw EDecodeError(std::string(encoding) + " text ends in the middle of a character at byte offset " +
                         std::to_string(offset),
                     offset);
}

// Widens the run of ASCII bytes at p; returns how many it took. May write up
// to Slack units past them.
constexpr std::size_t Slack = 16;
// The SSE2 loop stores a whole block before it looks for a high bit, so units after the run may be
// overwritten. With fewer than eight bytes left it stops too, so a result of 0 does not mean that
// p begins with a non-ASCII byte.
std::size_t WidenAscii(const unsigned char* p, std::size_t n, char16_t* out) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    // Bit k of the mask is the top bit of byte k, so the lowest set bit counts the ASCII bytes
    // before the first other one: a block that begins with "abcé" gives 3.
    if (high != 0) return i + static_cast<unsigned>(__builtin_ctz(high));
    i += 16;
  }
#endif
  while (i + 8 <= n) {
    std::uint64_t chunk;
    std::memcpy(&chunk, p + i, 8);
    if ((chunk & 0x8080808080808080ull) != 0) break;
    for (int k = 0; k < 8; ++k) out[i + k] = p[i + k];
    i += 8;
  }
  return i;
}

// The length of the UTF-8 sequence that b0 begins, or 0 when no valid one
// begins with it.
std::size_t Utf8Length(unsigned b0) noexcept {
  // C0 and C1 could only begin overlong forms of ASCII, and F5 upward would pass U+10FFFF, so they
  // get no length. Continuation bytes, 80 to BF, fall through to 0 as well.
  if (b0 >= 0xC2 && b0 <= 0xDF) return 2;
  if (b0 >= 0xE0 && b0 <= 0xEF) return 3;
  if (b0 >= 0xF0 && b0 <= 0xF4) return 4;
  return 0;
}

}  // namespace

namespace {

// Decodes bytes[from..] into out until a character is cut by the end of the
// bytes, and returns where that character begins (bytes.size() when none is).
// base + i is the document offset of bytes[i]. When last, a cut character is
// an error.
std::size_t DecodeUtf8Run(std::string_view bytes, std::size_t from, std::size_t base, bool last, char16_t*& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = from;
  while (i < n) {
    // Plain ASCII dominates real documents: widen it sixteen bytes at a time.
    const std::size_t ascii = WidenAscii(p + i, n - i, out);
    out += ascii;
    i += ascii;
    if (i >= n) break;
    const unsigned b0 = p[i];
    // WidenAscii may leave a short ASCII tail, which is taken byte by byte here.
    if (b0 < 0x80) {
      *out++ = static_cast<char16_t>(b0);
      ++i;
      continue;
    }
    const std::size_t length = Utf8Length(b0);
    if (length == 0) InvalidUtf8(base + i);
    // Keeps the payload bits of the first byte. For E2 82 AC the length is 3, the mask 0F leaves
    // 2, and the loop builds 0x82 and then 0x20AC.
    char32_t cp = b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= n) {
        if (last) InvalidUtf8(base + i);
        // Nothing of this character has been written yet, so the caller can hold its bytes and
        // decode them again from the first.
        return i;
      }
      if ((p[i + k] & 0xC0) != 0x80) InvalidUtf8(base + i);
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    static constexpr char32_t Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The right number of bytes does not prove the shortest form: E0 80 80 yields 0, below the
    // 0x800 that three bytes must reach. ED A0 80 yields the surrogate D800.
    if (cp < Smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) InvalidUtf8(base + i);
    // U+1F600 leaves 0xF600 after the subtraction; its upper ten bits give D83D and its lower ten
    // DE00.
    if (cp >= 0x10000) {
      *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(cp);
    }
    i += length;
  }
  return n;
}

}  // namespace

// Growing drops the old contents, so each decoder calls this once, before it writes anything.
char16_t* TDocumentDecoder::Room(std::size_t units) {
  if (units > OutCapacity_) {
    OutCapacity_ = std::max(units, OutCapacity_ * 2);
    Out_ = std::make_unique_for_overwrite<char16_t[]>(OutCapacity_);
  }
  return Out_.get();
}

std::u16string_view TDocumentDecoder::DecodeUtf8(std::string_view piece, bool final) {
  // UTF-16 never needs more units than UTF-8 has bytes.
  char16_t* const start = Room(Held_.size() + piece.size() + Slack);
  char16_t* out = start;
  std::size_t from = 0;
  if (!Held_.empty()) {
    // The held bytes begin a character; its remaining bytes open this piece.
    const std::size_t length = Utf8Length(static_cast<unsigned char>(Held_[0]));
    // Held_ is shorter than length here, because only an incomplete character is held between
    // calls, so the subtraction cannot wrap.
    from = std::min(length - Held_.size(), piece.size());
    Held_.append(piece.substr(0, from));
    if (Held_.size() < length && !final) {
      // The piece was too short to complete the character. Its bytes are checked now, so that a
      // wrong one is reported with this piece and not with a later one.
      for (std::size_t k = 1; k < Held_.size(); ++k) {
        if ((static_cast<unsigned char>(Held_[k]) & 0xC0) != 0x80) InvalidUtf8(Offset_);
      }
      return {start, 0};
    }
    DecodeUtf8Run(Held_, 0, Offset_, true, out);
    Offset_ += Held_.size();
    Held_.clear();
  }
  // Offset_ now belongs to piece[from], so the base is the offset of piece[0]. With E2 held from
  // offset 10 and 82 AC arriving, from is 2, Offset_ becomes 13 and the base is 11.
  const std::size_t cut = DecodeUtf8Run(piece, from, Offset_ - from, final, out);
  Held_.assign(piece.substr(cut));
  Offset_ += cut - from;
  return {start, static_cast<std::size_t>(out - start)};
}

std::u16string_view TDocumentDecoder::DecodeUtf16(std::string_view piece, bool /*final*/) {
  const bool big = Encoding_ == TEncoding::Utf16Be;
  char16_t* const start = Room((Held_.size() + piece.size()) / 2 + 1);
  char16_t* out = start;
  const auto unit = [big](unsigned first, unsigned second) {
    return static_cast<char16_t>(big ? (first << 8) | second : (second << 8) | first);
  };
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const std::size_t n = piece.size();
  std::size_t i = 0;
  // An empty piece leaves the held byte in place, which is how Finish sees that the text was cut.
  if (!Held_.empty() && n > 0) {
    *out++ = unit(static_cast<unsigned char>(Held_[0]), p[0]);
    Held_.clear();
    // The pair began with the held byte, so Offset_ moves by two although this piece gave one
    // byte.
    Offset_ += 2;
    i = 1;
  }
  const std::size_t first = i;
  for (; i + 2 <= n; i += 2) *out++ = unit(p[i], p[i + 1]);
  Offset_ += i - first;
  // An odd byte waits for its partner; Offset_ stays on it.
  if (i < n) Held_.assign(piece.substr(i));
  return {start, static_cast<std::size_t>(out - start)};
}

std::u16string_view TDocumentDecoder::DecodeUtf32(std::string_view piece) {
  const bool big = Encoding_ == TEncoding::Utf32Be;
  // Four bytes become at most two units, so half the byte count is enough.
  char16_t* const start = Room((Held_.size() + piece.size()) / 2 + 2);
  char16_t* out = start;
  auto put = [&](const unsigned char* b) {
    const char32_t cp = big ? (char32_t{b[0]} << 24) | (char32_t{b[1]} << 16) | (char32_t{b[2]} << 8) | b[3]
                            : (char32_t{b[3]} << 24) | (char32_t{b[2]} << 16) | (char32_t{b[1]} << 8) | b[0];
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      throw EDecodeError("invalid UTF-32 at byte offset " + std::to_string(Offset_), Offset_);
    }
    if (cp >= 0x10000) {
      *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(cp);
    }
    Offset_ += 4;
  };
  std::size_t i = 0;
  if (!Held_.empty()) {
    // A character cut by the piece before: its remaining bytes open this one.
    i = std::min(4 - Held_.size(), piece.size());
    Held_.append(piece.substr(0, i));
    // Still incomplete: Offset_ stays on the first held byte for a later error.
    if (Held_.size() < 4) return {start, 0};
    put(reinterpret_cast<const unsigned char*>(Held_.data()));
    Held_.clear();
  }
  for (; i + 4 <= piece.size(); i += 4) put(reinterpret_cast<const unsigned char*>(piece.data() + i));
  Held_.assign(piece.substr(i));
  return {start, static_cast<std::size_t>(out - start)};
}

std::u16string_view TDocumentDecoder::Decode(std::string_view piece, bool final) {
  if (Encoding_ == TEncoding::Unknown) {
    // The byte-order mark needs up to four bytes; hold the first ones.
    Held_.append(piece);
    // A document shorter than four bytes comes out of Finish, which passes final: Feed("Hi")
    // returns nothing yet.
    if (Held_.size() < 4 && !final) return {};
    std::string first;
    // Held_ must be empty before the recursive call, whose decoder would otherwise take these
    // bytes for a cut character. The local string keeps them alive until that call returns; the
    // result points into Out_.
    first.swap(Held_);
    const std::string_view bytes = first;
    std::size_t bom = 0;
    // The UTF-32 marks begin with the UTF-16 ones, so they are tried first.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
      Encoding_ = TEncoding::Utf8, bom = 3;
    } else if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) {
      Encoding_ = TEncoding::Utf32Le, bom = 4;
    } else if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
      Encoding_ = TEncoding::Utf32Be, bom = 4;
    } else if (bytes.starts_with("\xFF\xFE")) {
      Encoding_ = TEncoding::Utf16Le, bom = 2;
    } else if (bytes.starts_with("\xFE\xFF")) {
      Encoding_ = TEncoding::Utf16Be, bom = 2;
    } else {
      Encoding_ = TEncoding::Utf8;
    }
    // Offsets count the mark too, so the first byte after a UTF-8 mark is at 3.
    Offset_ = bom;
    return Decode(bytes.substr(bom), final);
  }
  if (Encoding_ == TEncoding::Utf8) return DecodeUtf8(piece, final);
  if (Encoding_ == TEncoding::Utf32Le || Encoding_ == TEncoding::Utf32Be) return DecodeUtf32(piece);
  return DecodeUtf16(piece, final);
}

std::u16string_view TDocumentDecoder::Feed(std::string_view piece) { return Decode(piece, false); }

std::u16string_view TDocumentDecoder::Finish() {
  const std::u16string_view text = Decode({}, true);
  if (!Held_.empty()) {
    if (Encoding_ == TEncoding::Utf8) InvalidUtf8(Offset_);
    CutCharacter(Encoding_ == TEncoding::Utf32Le || Encoding_ == TEncoding::Utf32Be ? "UTF-32" : "UTF-16", Offset_);
  }
  return text;
}

std::u16string DecodeDocument(std::string_view bytes) {
  TDocumentDecoder decoder;
  // Copied at once, since Finish may reuse the buffer behind the view.
  std::u16string text(decoder.Feed(bytes));
  text.append(decoder.Finish());
  return text;
}

void AppendUtf16(std::u16string& out, std::string_view utf8) {
  const std::size_t at = out.size();
  // Slack gives WidenAscii room for its block stores; the last resize cuts off what was not used.
  out.resize(at + utf8.size() + Slack);
  char16_t* end = out.data() + at;
  DecodeUtf8Run(utf8, 0, 0, true, end);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

char* EncodeUtf8(std::u16string_view text, char* d) noexcept {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Keys and messages are mostly ASCII: narrow eight units at a time.
    while (i + 8 <= n) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      // A unit below 0x80 has no bit in common with FF80, so it compares equal to zero. Any other
      // unit clears its two mask bits and ends the fast loop.
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                            _mm_setzero_si128())) != 0xFFFF) {
        break;
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(units, units));
      d += 8;
      i += 8;
    }
    // The fast loop may have taken the last units; without this check text[i++] would read past
    // the end.
    if (i == n) break;
#endif
    char32_t c = text[i++];
    if (c < 0x80) {
      *d++ = static_cast<char>(c);
      continue;
    }
    // The second unit is taken for a low surrogate without a check, so the caller must pass proper
    // pairs. D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i < n) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00u);
    }
    if (c < 0x800) {
      *d++ = static_cast<char>(0xC0 | (c >> 6));
      *d++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *d++ = static_cast<char>(0xE0 | (c >> 12));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *d++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *d++ = static_cast<char>(0xF0 | (c >> 18));
      *d++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *d++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return d;
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  // Room for the worst case (three bytes a unit), cut back once written.
  const std::size_t at = out.size();
  out.resize(at + 3 * text.size());
  out.resize(static_cast<std::size_t>(EncodeUtf8(text, out.data() + at) - out.data()));
}

}  // namespace qor

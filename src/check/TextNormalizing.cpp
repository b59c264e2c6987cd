#include "TextNormalizing.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/uset.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QorUtils.h"
#include "U_Messages.h"

namespace citemesh {

namespace {

bool IsWhiteSpace(char32_t c) noexcept {
  if (c <= 0xFF) return c == 0x20 || c == 0xA0;
  const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Looked up instead of asking ICU for every character of a large paste.
// Built from ICU's set of separators rather than by asking for each of the
// 65,536 units, which would cost a short check half a millisecond.
const std::array<TUnitClass, 0x10000>& UnitClasses() {
  static const auto table = [] {
    std::array<TUnitClass, 0x10000> t{};
    UErrorCode status = U_ZERO_ERROR;
    USet* separators = uset_openPattern(u"[[:Zs:][:Zl:][:Zp:]]", -1, &status);
    if (U_SUCCESS(status)) {
      for (int32_t r = 0; r < uset_getRangeCount(separators); ++r) {
        UChar32 first = 0;
        UChar32 last = 0;
        uset_getItem(separators, r, &first, &last, nullptr, 0, &status);
        for (UChar32 c = std::max<UChar32>(first, 0x100); c <= last && c < 0x10000; ++c) {
          t[static_cast<std::size_t>(c)] = TUnitClass::Space;
        }
      }
      uset_close(separators);
    } else {
      for (char32_t c = 0x100; c < 0x10000; ++c) {
        if (IsWhiteSpace(c)) t[c] = TUnitClass::Space;
      }
    }
    t[0x20] = t[0xA0] = TUnitClass::Space;
    for (char32_t c = 0; c <= 0x9F; ++c) {
      if (IsControl(c)) t[c] = TUnitClass::Drop;
    }
    for (char32_t c = 0xD800; c <= 0xDBFF; ++c) t[c] = TUnitClass::HighSurrogate;
    for (char32_t c = 0xDC00; c <= 0xDFFF; ++c) t[c] = TUnitClass::LowSurrogate;
    for (char32_t c : {0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x2028, 0x2029}) t[c] = TUnitClass::LineBreak;
    return t;
  }();
  return table;
}

std::string FormatIndex(const char* pattern, std::size_t index) {
  std::string text(pattern);
  text.replace(text.find("%d"), 2, std::to_string(index));
  return text;
}

#if defined(__SSE2__)
// Lanes of units within [low, high].
inline __m128i InRange(__m128i units, int low, int high) noexcept {
  // unit - low <= high - low, unsigned: the saturating subtraction leaves zero.
  const __m128i over = _mm_subs_epu16(_mm_sub_epi16(units, _mm_set1_epi16(static_cast<short>(low))),
                                      _mm_set1_epi16(static_cast<short>(high - low)));
  return _mm_cmpeq_epi16(over, _mm_setzero_si128());
}

inline __m128i Equal(__m128i units, int c) noexcept {
  return _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(c)));
}

// How many of the eight units at p, from the first, normalisation copies
// unchanged: everything but controls, line breaks, the spaces other than
// U+0020, and surrogates. PlainUnitsAreCopied() confirms the list against the
// character table.
inline unsigned PlainPrefix8(const char16_t* p) noexcept {
  const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Printable ASCII, by far the most common, takes one test.
  const __m128i ascii = InRange(u, 0x20, 0x7E);
  if (_mm_movemask_epi8(ascii) == 0xFFFF) return 8;
  // Otherwise the few rows of the table where something changes: C0 and C1
  // controls, no-break space, and the rows of the wide spaces, line
  // separators and surrogates, which take the slow way whole.
  const __m128i row = _mm_srli_epi16(u, 8);
  const __m128i special = _mm_or_si128(
      _mm_or_si128(InRange(u, 0x00, 0x1F), InRange(u, 0x7F, 0xA0)),
      _mm_or_si128(_mm_or_si128(Equal(row, 0x16), Equal(row, 0x20)),
                   _mm_or_si128(Equal(row, 0x30), InRange(row, 0xD8, 0xDF))));
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
  return mask == 0 ? 8 : static_cast<unsigned>(__builtin_ctz(mask)) >> 1;
}
#else
unsigned PlainPrefix8(const char16_t* p) noexcept {
  unsigned k = 0;
  while (k < 8 && UnitClasses()[p[k]] == TUnitClass::Copy) ++k;
  return k;
}
#endif

// True when every unit that PlainPrefix8 lets through is one the character
// table copies unchanged (U+0020 becomes itself).
bool PlainUnitsAreCopied() {
  static const bool valid = [] {
    const auto& classes = UnitClasses();
    char16_t block[8];
    for (char32_t c = 0; c < 0x10000; ++c) {
      std::fill(std::begin(block), std::end(block), static_cast<char16_t>(c));
      if (PlainPrefix8(block) == 8 && classes[c] != TUnitClass::Copy && c != 0x20) return false;
    }
    return true;
  }();
  return valid;
}

}  // namespace

ESurrogateError::ESurrogateError(TKind kind, std::size_t index)
    : std::runtime_error(FormatIndex(
          kind == TKind::HighWithoutLow ? msg::SHighSurrogateWithoutLow : msg::SLowSurrogateWithoutHigh, index)),
      Kind_(kind),
      Index_(index) {}

TUnitClass ClassOfUnit(char16_t unit) noexcept { return UnitClasses()[unit]; }

const TUnitClass* UnitClassTable() noexcept { return UnitClasses().data(); }

TUnitClass ClassOfCharacter(char32_t c) noexcept {
  if (c < 0x10000) return UnitClasses()[c];
  // No supplementary character is a control or a space today; classify
  // anyway so a future Unicode version cannot slip past.
  if (IsControl(c)) return TUnitClass::Drop;
  return IsWhiteSpace(c) ? TUnitClass::Space : TUnitClass::Copy;
}

std::size_t TTextNormalizer::Normalize(std::u16string_view piece, char16_t* out) {
  const auto& classes = UnitClasses();
  const char16_t* s = piece.data();
  const std::size_t n = piece.size();
  std::size_t w = 0;
  auto pair = [&](char16_t high, char16_t low) {
    const char32_t cp = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (low - 0xDC00u);
    switch (ClassOfCharacter(cp)) {
      case TUnitClass::Drop:
        break;
      case TUnitClass::Space:
        out[w++] = u' ';
        break;
      default:
        out[w++] = high;
        out[w++] = low;
        break;
    }
  };

  std::size_t r = 0;
  if (HeldHigh_ && n > 0) {
    if (classes[s[0]] != TUnitClass::LowSurrogate) {
      throw ESurrogateError(ESurrogateError::TKind::HighWithoutLow, UnitsFed_);
    }
    pair(High_, s[0]);
    HeldHigh_ = false;
    r = 1;
  }
  const bool fast = PlainUnitsAreCopied();
  while (r < n) {
    if (fast && n - r >= 8) {
      // Copy eight units at a time while they need no change; the room
      // the caller gives covers the whole store even when only part counts.
      const unsigned plain = PlainPrefix8(s + r);
      std::memcpy(out + w, s + r, 8 * sizeof(char16_t));
      w += plain;
      r += plain;
      if (plain == 8) continue;
    }
    // One unit the slow way, then back to the blocks.
    for (const std::size_t stop = r + 1; r < stop; ++r) {
      const char16_t c = s[r];
      switch (classes[c]) {
        case TUnitClass::Copy:
          out[w++] = c;
          break;
        case TUnitClass::Drop:
          break;
        case TUnitClass::LineBreak:
          out[w++] = u'\r';
          break;
        case TUnitClass::Space:
          out[w++] = u' ';
          break;
        case TUnitClass::HighSurrogate:
          if (r + 1 == n) {
            HeldHigh_ = true;
            High_ = c;
          } else if (classes[s[r + 1]] == TUnitClass::LowSurrogate) {
            pair(c, s[r + 1]);
            ++r;
          } else {
            throw ESurrogateError(ESurrogateError::TKind::HighWithoutLow, UnitsFed_ + r + 1);
          }
          break;
        case TUnitClass::LowSurrogate:
          throw ESurrogateError(ESurrogateError::TKind::LowWithoutHigh, UnitsFed_ + r + 1);
      }
    }
  }
  UnitsFed_ += n;
  return w;
}

void TTextNormalizer::Finish() const {
  if (HeldHigh_) throw ESurrogateError(ESurrogateError::TKind::HighWithoutLow, UnitsFed_);
}

std::u16string NormalizeText(std::u16string_view input) {
  std::u16string text(input.size() + 1, u'\0');
  TTextNormalizer normalizer;
  text.resize(normalizer.Normalize(input, text.data()));
  normalizer.Finish();
  return text;
}

}  // namespace citemesh

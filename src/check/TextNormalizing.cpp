/*
 * Sorts UTF-16 units into classes and rewrites a text by them. A table of 65,536 classes, built at
 * the first call that needs it and shared by later ones, answers for single units; characters
 * above U+FFFF are classified one by one. NormalizeText makes one pass over the input with that
 * table, joins surrogate pairs itself, and throws ESurrogateError at the first unpaired half.
 */
#include "TextNormalizing.h"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>
#include <unicode/uset.h>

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
    // Zero-filled, and Copy is the enumerator with value 0, so units that no step below touches
    // are copied.
    std::array<TUnitClass, 0x10000> t{};
    UErrorCode status = U_ZERO_ERROR;
    USet* separators = uset_openPattern(u"[[:Zs:][:Zl:][:Zp:]]", -1, &status);
    if (U_SUCCESS(status)) {
      for (int32_t r = 0; r < uset_getRangeCount(separators); ++r) {
        UChar32 first = 0;
        UChar32 last = 0;
        uset_getItem(separators, r, &first, &last, nullptr, 0, &status);
        // Units below 0x100 are set by hand further down, and the upper bound keeps the index
        // inside the table.
        for (UChar32 c = std::max<UChar32>(first, 0x100); c <= last && c < 0x10000; ++c) {
          t[static_cast<std::size_t>(c)] = TUnitClass::Space;
        }
      }
      uset_close(separators);
    } else {
      // Slower way to the same classes, for when ICU cannot open the set.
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
    // Must come after the control and space steps: 0x0A is a control and 0x2029 a paragraph
    // separator, so they hold Drop and Space until this loop marks the line breaks.
    for (char32_t c = 0x0A; c <= 0x2029; ++c) {
      if (qor::IsLineBreakChar(c)) t[c] = TUnitClass::LineBreak;
    }
    return t;
  }();
  return table;
}

std::string FormatIndex(std::string_view pattern, std::size_t index) {
  std::string text(pattern);
  text.replace(text.find("%d"), 2, std::to_string(index));
  return text;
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

std::u16string NormalizeText(std::u16string_view input) {
  const TUnitClass* const classes = UnitClassTable();
  const std::size_t n = input.size();
  std::u16string text;
  text.reserve(n);
  for (std::size_t r = 0; r < n; ++r) {
    const char16_t c = input[r];
    switch (classes[c]) {
      case TUnitClass::Copy:
        text += c;
        break;
      case TUnitClass::Drop:
        break;
      case TUnitClass::LineBreak:
        text += u'\r';
        break;
      case TUnitClass::Space:
        text += u' ';
        break;
      case TUnitClass::HighSurrogate: {
        // The end is tested first so that input[r + 1] is not read past it. r + 1 is also the
        // 1-based place of this unit: a high half alone at r = 4 is reported as 5.
        if (r + 1 == n || classes[input[r + 1]] != TUnitClass::LowSurrogate) {
          throw ESurrogateError(ESurrogateError::TKind::HighWithoutLow, r + 1);
        }
        const char16_t low = input[++r];
        // For D83D DE00: 0x3D << 10 is 0xF400, and adding 0x200 and 0x10000 gives 0x1F600.
        const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00u);
        switch (ClassOfCharacter(cp)) {
          case TUnitClass::Drop:
            break;
          case TUnitClass::Space:
            text += u' ';
            break;
          default:
            text += c;
            text += low;
            break;
        }
        break;
      }
      // The ++r above steps over the low half of a valid pair, so one met here has no high half
      // before it.
      case TUnitClass::LowSurrogate:
        throw ESurrogateError(ESurrogateError::TKind::LowWithoutHigh, r + 1);
    }
  }
  return text;
}

}  // namespace citemesh

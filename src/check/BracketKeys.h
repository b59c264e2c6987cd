#pragma once

// Where keys are cut out of lines: the one rule for bracket keys, and for
// which lines are references-list entries, read straight from the text as
// given, in UTF-8 or UTF-16.
//
// A line whose first character after its blanks is "[" is an entry of the
// references list, and only the key that opens it counts. Every other line
// is main text, and each of its bracket groups is a citation. A key runs
// from "[" to the first "]", needs at least one character between them, and
// does not run over the line's end.
//
// The text as given is read as the check sees it once normalised: controls
// other than line breaks vanish, every kind of space is a space, and every
// line break (LF, CR, VT, FF, NEL, U+2028, U+2029) ends a line. Most text is
// printable ASCII, which needs none of that: it is skipped sixteen units at
// a time up to the next "[", line break or unit of another kind, and a key
// of plain units is its own text. Only the rest is read a character at a
// time, and only a key that holds a control or a wide space is rewritten.
//
// Lines already cut and normalised (the literal operations of U_Citemesh)
// are read by the same rule, except that a control stops a key and the
// blanks of a line are what trimming removes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "NarrowText.h"
#include "TextNormalizing.h"
#include "UnitScan.h"
#include "Utf8.h"

namespace citemesh::keys {

// What one character is to the key rule.
enum class TKind : std::uint8_t {
  Plain,      // copied as it stands
  Open,       // "["
  Close,      // "]"
  Blank,      // U+0020, or another space (which becomes one)
  Dropped,    // a control that vanishes
  LineBreak,  // ends the line
};

struct TChar {
  TKind Kind;
  unsigned char Length;  // units
  bool Trimmable;        // U+0000 to U+0020, which trimming removes
};

constexpr TKind AsciiKind(unsigned c) noexcept {
  if (c == u'[') return TKind::Open;
  if (c == u']') return TKind::Close;
  if (c == u' ') return TKind::Blank;
  if (c >= 0x0A && c <= 0x0D) return TKind::LineBreak;
  if (c < 0x20 || c == 0x7F) return TKind::Dropped;
  return TKind::Plain;
}

constexpr TKind KindOfClass(TUnitClass k) noexcept {
  switch (k) {
    case TUnitClass::Drop:
      return TKind::Dropped;
    case TUnitClass::LineBreak:
      return TKind::LineBreak;
    case TUnitClass::Space:
      return TKind::Blank;
    default:
      return TKind::Plain;
  }
}

#if defined(__SSE2__)
// Sixteen bytes, or eight UTF-16 units, at a time: the first unit that may
// matter, or end. For UTF-16 a unit of 0x80 or more always does.
inline unsigned HighUnits(__m128i v, char) noexcept { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
inline unsigned HighUnits(__m128i v, char16_t) noexcept {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                                      _mm_setzero_si128()),
                                      _mm_set1_epi16(-1))));
}
inline __m128i Equals(__m128i v, int c, char) noexcept { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))); }
inline __m128i Equals(__m128i v, int c, char16_t) noexcept {
  return _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(c)));
}
// Units within [0x0A, 0x0D] (the ASCII line breaks); high units may show up
// as well, which the callers take anyway.
inline __m128i AsciiBreaks(__m128i v, char) noexcept {
  return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(v, _mm_set1_epi8(0x0A)), _mm_set1_epi8(3)), _mm_setzero_si128());
}
inline __m128i AsciiBreaks(__m128i v, char16_t) noexcept {
  return _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16(0x0A)), _mm_set1_epi16(3)), _mm_setzero_si128());
}
// Units below 0x20 and 0x7F.
inline __m128i AsciiControls(__m128i v, char) noexcept {
  return _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
}
inline __m128i AsciiControls(__m128i v, char16_t) noexcept {
  return _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x1F)), _mm_setzero_si128()),
                      _mm_cmpeq_epi16(v, _mm_set1_epi16(0x7F)));
}
#endif

// How the text is stored: UTF-8 bytes or UTF-16 units.
template <class TUnit>
struct TUnits;

template <>
struct TUnits<char> {
  static constexpr bool Utf16 = false;
  // The character at p (not ASCII), which must be whole before end. Throws
  // utf8::EInvalidUtf8 with the offset origin + (p - begin).
  static TChar Read(const char* p, const char* end, const char* begin, std::size_t origin) {
    const auto c = utf8::Decode(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end));
    if (c.Status != utf8::TChar::Valid) throw utf8::EInvalidUtf8(origin + static_cast<std::size_t>(p - begin));
    return {KindOfClass(ClassOfCharacter(c.CodePoint)), c.Length, false};  // not ASCII, so not trimmable
  }
  // Appends the character's UTF-16 units.
  static char16_t* Put(const char* p, const char* end, char16_t* out) noexcept {
    const char32_t cp =
        utf8::Decode(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end)).CodePoint;
    if (cp < 0x10000) {
      *out++ = static_cast<char16_t>(cp);
    } else {
      *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    return out;
  }
};

template <>
struct TUnits<char16_t> {
  static constexpr bool Utf16 = true;
  // The character at p (not ASCII). Throws ESurrogateError for an unpaired
  // surrogate, naming its 1-based position origin + (p - begin) + 1.
  static TChar Read(const char16_t* p, const char16_t* end, const char16_t* begin, std::size_t origin) {
    const TUnitClass k = UnitClassTable()[*p];
    if (k == TUnitClass::HighSurrogate) {
      if (p + 1 == end || UnitClassTable()[p[1]] != TUnitClass::LowSurrogate) {
        throw ESurrogateError(ESurrogateError::TKind::HighWithoutLow, origin + static_cast<std::size_t>(p - begin) + 1);
      }
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(p[0]) - 0xD800) << 10) + (p[1] - 0xDC00u);
      return {KindOfClass(ClassOfCharacter(cp)), 2, false};
    }
    if (k == TUnitClass::LowSurrogate) {
      throw ESurrogateError(ESurrogateError::TKind::LowWithoutHigh, origin + static_cast<std::size_t>(p - begin) + 1);
    }
    return {KindOfClass(k), 1, false};
  }
  static char16_t* Put(const char16_t* p, const char16_t* end, char16_t* out) noexcept {
    *out++ = *p;
    if (p + 1 < end && UnitClassTable()[*p] == TUnitClass::HighSurrogate) *out++ = p[1];
    return out;
  }
};

// Text as given, read for the check: controls vanish, spaces are spaces.
struct TAsGiven {
  static constexpr bool ControlsStopKeys = false;
  static bool LeadingBlank(const TChar& c) noexcept { return c.Kind == TKind::Blank || c.Kind == TKind::Dropped; }
};

// A line cut and normalised already, read literally: a control stops a key,
// and the blanks before the first character are what trimming removes.
struct TLiteralLine {
  static constexpr bool ControlsStopKeys = true;
  static bool LeadingBlank(const TChar& c) noexcept { return c.Trimmable; }
};

// Reads lines of units for their keys. The visitor is called with
//   Key(bool entry, const TUnit* at, const TUnit* past, std::u16string_view text)
// for each key, at..past being the bracket group as given and text the key
// as normalised; and, for a key that is written out anew, just before, with
//   char16_t* Room(std::size_t units, bool entry)
// for where to write it, with room for that many units, then kept by the
// visitor as long as it needs the text. A visitor of UTF-8 may also take
//   bool NarrowKey(bool entry, const char* at, const char* past)
// for a key of printable ASCII, whose text is then the bytes at..past; a
// key it does not take (false) is then handed to Key as usual.
template <class TUnit, class TMode>
class TKeyScanner {
 public:
  // Reads the lines of [begin, end), which ends with a line break or the
  // input; origin is the input offset of begin, for errors.
  //
  // Lines are not followed one by one: the text is searched for "[" alone
  // (checking on the way that it is text), and only a "[" found tells, by
  // the blanks before it, whether it opens an entry.
  template <class TVisitor>
  void Scan(const TUnit* begin, const TUnit* end, std::size_t origin, TVisitor& visit) {
    Start(begin, origin);
    const TUnit* p = begin;
    for (;;) {
      const scan::TFound<TUnit> found = scan::FindOpen(p, end);
      if (found.Invalid != nullptr) TRaw::Read(found.Invalid, end, Begin_, Origin_);  // throws
      p = found.At;
      if (p == end) return;
      p = OpensLine(p) ? EntryLine(p, end, visit) : Key(false, p, end, visit);
    }
  }

  // The parts of Scan, for reading a line in a way of the caller's choosing.
  void Start(const TUnit* begin, std::size_t origin) noexcept {
    Begin_ = begin;
    Origin_ = origin;
  }

  // Past the blanks that begin a line: at its first character, its line
  // break or end.
  const TUnit* SkipBlanks(const TUnit* p, const TUnit* end) const {
    while (p < end) {
      const TChar c = CharAt(p, end);
      if (c.Kind == TKind::LineBreak || !TMode::LeadingBlank(c)) break;
      p += c.Length;
    }
    return p;
  }

  // The key that opens the line at p (a "[") as an entry's; past the line.
  template <class TVisitor>
  const TUnit* EntryLine(const TUnit* p, const TUnit* end, TVisitor& visit) {
    return RestOfLine(Key(true, p, end, visit), end);
  }

  // Every bracket group of a main-text line from p on; past the line's end.
  template <class TVisitor>
  const TUnit* MainLine(const TUnit* p, const TUnit* end, TVisitor& visit) {
    for (;;) {
      p = Find<TOpenOrBreak>(p, end);
      if (p == end) return end;
      if (*p == u'[') {
        p = Key(false, p, end, visit);
        continue;
      }
      const TChar c = CharAt(p, end);
      p += c.Length;
      if (c.Kind == TKind::LineBreak) return p;
    }
  }

  // The key that the "[" at open begins, if any; returns where reading goes
  // on: past its "]", or at what stopped it (a line break, which ends the
  // line, or end), or past a control that stopped it in a literal line.
  template <class TVisitor>
  const TUnit* Key(bool entry, const TUnit* open, const TUnit* end, TVisitor& visit) {
    bool seen = false;      // a character between the brackets
    bool asGiven = true;    // the units are the key's text
    const TUnit* p = open + 1;
    for (;;) {
      const TUnit* stop = Find<TCloseOrControl>(p, end);
      seen = seen || stop > p;
      if (stop == end) return end;
      if (*stop == u']') {
        if (!seen) return stop + 1;
        if constexpr (!TRaw::Utf16 && requires { visit.NarrowKey(entry, open, stop + 1); }) {
          // Printable ASCII is its own text a byte a unit: a visitor that
          // takes such keys as bytes is spared making UTF-16 of them.
          if (asGiven && visit.NarrowKey(entry, open, stop + 1)) return stop + 1;
        }
        visit.Key(entry, open, stop + 1, Text(entry, open, stop + 1, asGiven, visit));
        return stop + 1;
      }
      const TChar c = CharAt(stop, end);
      switch (c.Kind) {
        case TKind::LineBreak:
          return stop;
        case TKind::Dropped:
          if (TMode::ControlsStopKeys) return stop + c.Length;
          asGiven = false;
          break;
        case TKind::Blank:
          seen = true;
          asGiven = asGiven && TMode::ControlsStopKeys;
          break;
        default:
          seen = true;
          asGiven = asGiven && TRaw::Utf16;
          break;
      }
      p = stop + c.Length;
    }
  }

 private:
  using TRaw = TUnits<TUnit>;

  TChar CharAt(const TUnit* p, const TUnit* end) const {
    const auto u = static_cast<std::make_unsigned_t<TUnit>>(*p);
    if (u < 0x80) return {AsciiKind(u), 1, u <= 0x20};
    return TRaw::Read(p, end, Begin_, Origin_);
  }

  // Past the line's end, from p on.
  const TUnit* RestOfLine(const TUnit* p, const TUnit* end) const {
    for (;;) {
      p = Find<TBreak>(p, end);
      if (p == end) return end;
      const TChar c = CharAt(p, end);
      p += c.Length;
      if (c.Kind == TKind::LineBreak) return p;
    }
  }

  // Whether only blanks stand between the start of its line and p. The text
  // before p has been read and checked already.
  bool OpensLine(const TUnit* p) const {
    while (p > Begin_) {
      const TUnit* start = p - 1;
      const auto u = static_cast<std::make_unsigned_t<TUnit>>(*start);
      if (u >= 0x80) {
        // Back to the character's first unit: past UTF-8 continuation bytes,
        // or to the high half of a surrogate pair.
        if constexpr (TRaw::Utf16) {
          if (u >= 0xDC00 && u <= 0xDFFF && start > Begin_) --start;
        } else {
          while ((static_cast<unsigned char>(*start) & 0xC0) == 0x80 && start > Begin_) --start;
        }
      }
      const TChar c = CharAt(start, p);
      if (c.Kind == TKind::LineBreak) return true;
      if (!TMode::LeadingBlank(c)) return false;
      p = start;
    }
    return true;
  }

  // The key's text: the units as they stand, or written out anew where the
  // visitor says (never more units than the key has).
  template <class TVisitor>
  std::u16string_view Text(bool entry, const TUnit* open, const TUnit* past, bool asGiven, TVisitor& visit) {
    if constexpr (TRaw::Utf16) {
      if (asGiven) return {open, static_cast<std::size_t>(past - open)};
    }
    char16_t* const start = visit.Room(static_cast<std::size_t>(past - open), entry);
    char16_t* out = start;
    if constexpr (!TRaw::Utf16) {
      if (asGiven) {
        // UTF-8 of printable ASCII alone, the usual key: each byte a unit.
        const auto units = static_cast<std::size_t>(past - open);
        WidenInto(open, units, start);
        return {start, units};
      }
    }
    for (const TUnit* p = open; p < past;) {
      const auto u = static_cast<std::make_unsigned_t<TUnit>>(*p);
      if (u < 0x80) {
        if (AsciiKind(u) != TKind::Dropped) *out++ = static_cast<char16_t>(u);
        ++p;
        continue;
      }
      const TChar c = CharAt(p, past);
      if (c.Kind == TKind::Blank && !TMode::ControlsStopKeys) *out++ = u' ';
      else if (c.Kind != TKind::Dropped) out = TRaw::Put(p, past, out);
      p += c.Length;
    }
    return {start, static_cast<std::size_t>(out - start)};
  }

#if defined(__SSE2__)
  static constexpr std::size_t Lanes = 16 / sizeof(TUnit);
  static __m128i Load(const TUnit* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

  template <class F>
  static const TUnit* FindWhere(const TUnit* p, const TUnit* end, F&& lanes) noexcept {
    for (; end - p >= static_cast<std::ptrdiff_t>(Lanes); p += Lanes) {
      const unsigned mask = lanes(Load(p));
      if (mask != 0) return p + __builtin_ctz(mask) / sizeof(TUnit);
    }
    return nullptr;
  }
#endif

  // Where the searches below stop, besides every unit of 0x80 or more: at
  // "[" or an ASCII line break, at "]" or an ASCII control, or at an ASCII
  // line break alone. Each set is told in vectors, and a unit at a time by
  // the kinds the keys are read by.
  struct TOpenOrBreak {
#if defined(__SSE2__)
    static unsigned Lanes(__m128i v) noexcept {
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(Equals(v, u'[', TUnit{}), AsciiBreaks(v, TUnit{}))));
    }
#endif
    static bool Unit(unsigned u) noexcept {
      const TKind k = AsciiKind(u);
      return k == TKind::Open || k == TKind::LineBreak;
    }
  };
  struct TCloseOrControl {
#if defined(__SSE2__)
    static unsigned Lanes(__m128i v) noexcept {
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(Equals(v, u']', TUnit{}), AsciiControls(v, TUnit{}))));
    }
#endif
    static bool Unit(unsigned u) noexcept {
      const TKind k = AsciiKind(u);
      return k == TKind::Close || k == TKind::LineBreak || k == TKind::Dropped;
    }
  };
  struct TBreak {
#if defined(__SSE2__)
    static unsigned Lanes(__m128i v) noexcept { return static_cast<unsigned>(_mm_movemask_epi8(AsciiBreaks(v, TUnit{}))); }
#endif
    static bool Unit(unsigned u) noexcept { return AsciiKind(u) == TKind::LineBreak; }
  };

  // The first unit of the set or of 0x80 or more, or end.
  template <class TSet>
  static const TUnit* Find(const TUnit* p, const TUnit* end) noexcept {
#if defined(__SSE2__)
    if (const TUnit* at = FindWhere(p, end, [](__m128i v) { return TSet::Lanes(v) | HighUnits(v, TUnit{}); })) return at;
    p = end - (end - p) % static_cast<std::ptrdiff_t>(Lanes);
#endif
    for (; p < end; ++p) {
      const auto u = static_cast<unsigned>(static_cast<std::make_unsigned_t<TUnit>>(*p));
      if (u >= 0x80 || TSet::Unit(u)) break;
    }
    return p;
  }

  const TUnit* Begin_ = nullptr;
  std::size_t Origin_ = 0;
};

}  // namespace citemesh::keys

#pragma once

// Where keys are cut out of lines: the one rule for bracket keys, and for
// which lines are references-list entries.
//
// A line whose first character after trimming is "[" is an entry of the
// references list, and only the key that opens it counts. Every other line
// is main text, and each of its bracket groups is a citation. A key runs
// from "[" to the first "]", needs at least one character between them, and
// cannot run over a control character; a "[" that meets no "]" before a
// control or the line's end opens nothing.
//
// The rule is written once, over two kinds of text that differ only in what
// may stand in them: text as pasted, read one line at a time, and text
// normalised already, where CR ends a line and is the only control left, so
// many lines are read in one go and the search for a line's end is the
// search for its keys.

#include <cstddef>
#include <string_view>

#include "TextNormalizing.h"
#include "UnitScan.h"

namespace citemesh::keys {

// One line of text as given: it holds no line break, and trimming skips
// everything up to U+0020.
struct TRawLine {
  static bool IsBlank(char16_t c) noexcept { return c <= 0x20; }
  static const char16_t* FindOpen(const char16_t* p, const char16_t* end) noexcept {
    while (p < end && *p != u'[') ++p;
    return p;
  }
  // The first "]" or control.
  static const char16_t* FindClose(const char16_t* p, const char16_t* end) noexcept {
    while (p < end && *p != u']' && !IsControl(*p)) ++p;
    return p;
  }
  static const char16_t* LineEnd(const char16_t* /*p*/, const char16_t* end) noexcept { return end; }
};

// Normalised text, any number of lines: a line ends at CR, and the only
// blank left to trim is the space.
struct TNormalisedText {
  static bool IsBlank(char16_t c) noexcept { return c == u' '; }
  static const char16_t* FindOpen(const char16_t* p, const char16_t* end) noexcept {
    return scan::FindEither(p, end, u'[', u'\r');
  }
  static const char16_t* FindClose(const char16_t* p, const char16_t* end) noexcept {
    return scan::FindEither(p, end, u']', u'\r');
  }
  static const char16_t* LineEnd(const char16_t* p, const char16_t* end) noexcept {
    return scan::FindUnit(p, end, u'\r');
  }
};

// Past the line's leading blanks. The line is a references-list entry when
// what follows is "[".
template <class TText>
const char16_t* SkipBlanks(const char16_t* p, const char16_t* end) noexcept {
  while (p < end && TText::IsBlank(*p)) ++p;
  return p;
}

// The key that opens the line at p, if any, handed to take(start, length);
// returns where the line ends.
template <class TText, class F>
const char16_t* EntryKey(const char16_t* p, const char16_t* end, F&& take) {
  if (p == end || *p != u'[') return TText::LineEnd(p, end);
  const char16_t* close = TText::FindClose(p + 1, end);
  if (close != end && *close == u']' && close > p + 1) take(p, static_cast<std::size_t>(close - p + 1));
  return TText::LineEnd(close, end);
}

// Every bracket group of the line from p on, each handed to take(start,
// length); returns where the line ends. Once a "[" meets a control, no "["
// before it can reach a "]", so the search goes on after that control and a
// line of unclosed brackets costs linear time.
template <class TText, class F>
const char16_t* MainKeys(const char16_t* p, const char16_t* end, F&& take) {
  for (;;) {
    const char16_t* open = TText::FindOpen(p, end);
    if (open == end || *open != u'[') return open;
    const char16_t* close = TText::FindClose(open + 1, end);
    if (close == end) return end;
    if (*close == u']') {
      if (close > open + 1) take(open, static_cast<std::size_t>(close - open + 1));
    } else if (*close == u'\r') {
      // In normalised text the only control ends the line; in a raw line a
      // CR cannot stand.
      return close;
    }
    p = close + 1;
  }
}

// The whole of one line: its entry key or its citations.
template <class TText, class FEntry, class FCitation>
const char16_t* LineKeys(const char16_t* p, const char16_t* end, FEntry&& entry, FCitation&& citation) {
  p = SkipBlanks<TText>(p, end);
  if (p < end && *p == u'[') return EntryKey<TText>(p, end, entry);
  return MainKeys<TText>(p, end, citation);
}

}  // namespace citemesh::keys

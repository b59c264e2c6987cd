/*
 * Cuts a text into lines and has a key scanner find the bracketed keys in them, passing each key
 * to a callable through a small adapter. SplitDocument sorts lines by their first non-blank
 * character, CollectKeys counts keys into a sorted list, and RunCheck leaves the check to
 * CheckDocument and turns its result into report lines.
 */
#include "U_Citemesh.h"

#include "BracketKeys.h"
#include "QorUtils.h"

namespace citemesh {

namespace {

// Calls f(line) for every line of text, cut at every line break.
template <class F>
void ForEachLine(std::u16string_view text, F&& f) {
  std::size_t start = 0;
  const std::size_t n = text.size();
  while (start < n) {
    std::size_t end = start;
    while (end < n && !qor::IsLineBreakChar(text[end])) ++end;
    f(text.substr(start, end - start));
    // Steps over the break itself: with | for a break, "a||b|" gives "a", "" and "b", and no empty
    // line after the last break.
    start = end + 1;
  }
}

}  // namespace

namespace {

using TLiteralScanner = keys::TKeyScanner<char16_t, keys::TLiteralLine>;

// Hands each key the literal rule finds to f(text).
template <class F>
struct TKeyTaker {
  F Take;
  void Key(bool, const char16_t*, const char16_t*, std::u16string_view text) { Take(text); }
  char16_t* Room(std::size_t, bool) { return nullptr; }  // literal keys are their own text
};

template <class F>
TKeyTaker<F> Taker(F&& f) {
  return TKeyTaker<F>{std::forward<F>(f)};
}

}  // namespace

// normalized must not view mainDoc or references, as both are cleared before it is read.
void SplitDocument(std::u16string_view normalized, std::u16string& mainDoc, std::u16string& references) {
  mainDoc.clear();
  references.clear();
  ForEachLine(normalized, [&](std::u16string_view line) {
    const char16_t* end = line.data() + line.size();
    const char16_t* start = TLiteralScanner().SkipBlanks(line.data(), end);
    // Blank lines give start == end and are dropped, which also keeps *start from being read at
    // the line's end.
    if (start != end) qor::AppendLine(*start == u'[' ? references : mainDoc, qor::Trim(line));
  });
}

std::u16string_view ExtractBracketKey(std::u16string_view line, std::size_t& pos) {
  std::u16string_view key;
  if (pos < line.size() && line[pos] == u'[') {
    auto take = Taker([&](std::u16string_view text) { key = text; });
    TLiteralScanner scanner;
    scanner.Start(line.data(), 0);
    scanner.Key(true, line.data() + pos, line.data() + line.size(), take);
  }
  // Moves on by at least one even without a key, so that a caller's loop over the line cannot
  // stall.
  pos += key.empty() ? 1 : key.size();
  return key;
}

void CountKey(TKeyCounter& counter, std::u16string_view key) { counter.Add(key); }

void CollectKeys(std::u16string_view text, KeyCountList& list, bool referencesMode) {
  TKeyCounter counter;
  auto count = Taker([&](std::u16string_view key) { counter.Add(key); });
  ForEachLine(text, [&](std::u16string_view line) {
    const char16_t* end = line.data() + line.size();
    TLiteralScanner scanner;
    scanner.Start(line.data(), 0);
    const char16_t* start = scanner.SkipBlanks(line.data(), end);
    if (!referencesMode) scanner.MainLine(start, end, count);
    else if (start != end && *start == u'[') scanner.EntryLine(start, end, count);
  });
  // The new list is built before list is assigned, so it can still take the old one's collation.
  list = KeyCountList(std::move(counter), list.Collation());
}

TReport RunCheck(std::u16string_view input, const TKeyCollation& collation, const TCheckOptions& options) {
  return ReportLines(CheckDocument(input, collation, false, options));
}

TReport RunCheck(std::u16string_view input) { return RunCheck(input, TKeyCollation::FromEnvironment()); }

}  // namespace citemesh

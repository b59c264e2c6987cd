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
    start = end + 1;
  }
}

}  // namespace

void SplitDocument(std::u16string_view normalized, std::u16string& mainDoc, std::u16string& references) {
  mainDoc.clear();
  references.clear();
  ForEachLine(normalized, [&](std::u16string_view line) {
    const char16_t* end = line.data() + line.size();
    const char16_t* start = keys::SkipBlanks<keys::TRawLine>(line.data(), end);
    if (start != end) qor::AppendLine(*start == u'[' ? references : mainDoc, qor::Trim(line));
  });
}

std::u16string_view ExtractBracketKey(std::u16string_view line, std::size_t& pos) {
  std::u16string_view key;
  if (pos < line.size()) {
    keys::EntryKey<keys::TRawLine>(line.data() + pos, line.data() + line.size(),
                                   [&](const char16_t* at, std::size_t length) { key = {at, length}; });
  }
  pos += key.empty() ? 1 : key.size();
  return key;
}

void CountKey(TKeyCounter& counter, std::u16string_view key) { counter.Add(key); }

void CollectKeys(std::u16string_view text, KeyCountList& list, bool referencesMode) {
  TKeyCounter counter;
  auto count = [&](const char16_t* at, std::size_t length) { counter.Add({at, length}); };
  ForEachLine(text, [&](std::u16string_view line) {
    const char16_t* end = line.data() + line.size();
    const char16_t* start = keys::SkipBlanks<keys::TRawLine>(line.data(), end);
    if (referencesMode) keys::EntryKey<keys::TRawLine>(start, end, count);
    else keys::MainKeys<keys::TRawLine>(start, end, count);
  });
  list = KeyCountList(std::move(counter), list.Collation());
}

TReport RunCheck(std::u16string_view input, const TKeyCollation& collation, const TCheckOptions& options) {
  return ReportLines(CheckDocument(input, collation, false, options));
}

TReport RunCheck(std::u16string_view input) { return RunCheck(input, TKeyCollation::FromEnvironment()); }

}  // namespace citemesh

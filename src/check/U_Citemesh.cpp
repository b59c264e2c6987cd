#include "U_Citemesh.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include <unicode/uchar.h>

#include "QorUtils.h"
#include "U_Messages.h"

namespace citemesh {

namespace {

// Unicode general category Cc.
constexpr bool IsControl(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool IsWhiteSpace(char32_t c) noexcept {
  if (c <= 0xFF) return c == 0x20 || c == 0xA0;
  const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// What normalisation does with one UTF-16 unit, looked up instead of asking
// ICU for every character of a large paste.
enum TUnitClass : std::uint8_t { Copy, Drop, LineBreak, Space, HighSurrogate, LowSurrogate };

const std::array<std::uint8_t, 0x10000>& UnitClasses() {
  static const auto table = [] {
    std::array<std::uint8_t, 0x10000> t{};
    for (char32_t c = 0; c < 0x10000; ++c) {
      TUnitClass k = Copy;
      if (c >= 0xD800 && c <= 0xDBFF) k = HighSurrogate;
      else if (c >= 0xDC00 && c <= 0xDFFF) k = LowSurrogate;
      else if (qor::IsLineBreakChar(c)) k = LineBreak;
      else if (IsControl(c)) k = Drop;
      else if (IsWhiteSpace(c)) k = Space;
      t[c] = k;
    }
    return t;
  }();
  return table;
}

std::string FormatIndex(const char* pattern, std::size_t index) {
  std::string text(pattern);
  text.replace(text.find("%d"), 2, std::to_string(index));
  return text;
}

std::u16string FormatCount(std::u16string_view pattern, std::int64_t value) {
  std::u16string text(pattern);
  text.replace(text.find(u"%d"), 2, FormatDecimal(value));
  return text;
}

std::u16string Finding(std::u16string_view key, std::u16string_view message) {
  std::u16string line;
  line.reserve(key.size() + 3 + message.size());
  line.append(key).append(u" - ").append(message);
  return line;
}

// Calls f(line) for every trimmed, non-empty line of text.
template <class F>
void ForEachLine(std::u16string_view text, F&& f) {
  std::size_t start = 0;
  const std::size_t n = text.size();
  while (start < n) {
    std::size_t end = start;
    while (end < n && !qor::IsLineBreakChar(text[end])) ++end;
    const std::u16string_view line = qor::Trim(text.substr(start, end - start));
    if (!line.empty()) f(line);
    start = end + 1;
  }
}

// Every bracket group of a main-document line. Equivalent to calling
// ExtractBracketKey at each "[" in turn, but a "[" that is never closed does
// not rescan the rest of the line: the next stop ("]" or a control) is found
// once and reused by every "[" before it, so a line costs linear time.
void CollectMainLine(std::u16string_view line, KeyCountList& list) {
  const std::size_t n = line.size();
  std::size_t pos = 0;
  std::size_t stop = 0;
  while (pos + 1 < n) {
    const std::size_t open = line.find(u'[', pos);
    if (open == std::u16string_view::npos || open + 1 >= n) return;
    if (stop <= open) {
      stop = open + 1;
      while (stop < n && line[stop] != u']' && !IsControl(line[stop])) ++stop;
    }
    if (stop < n && line[stop] == u']' && stop > open + 1) {
      list.Add(line.substr(open, stop - open + 1));
      pos = stop + 1;
    } else {
      pos = open + 1;
    }
  }
}

void CollectLine(std::u16string_view line, KeyCountList& list, bool referencesMode) {
  if (referencesMode) {
    std::size_t pos = 0;
    const std::u16string_view key = ExtractBracketKey(line, pos);
    if (!key.empty()) list.Add(key);
  } else {
    CollectMainLine(line, list);
  }
}

std::uint64_t HashKey(std::u16string_view key) noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (key.size() * 0xFF51AFD7ED558CCDull);
  const char* p = reinterpret_cast<const char*>(key.data());
  std::size_t bytes = key.size() * sizeof(char16_t);
  while (bytes >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    p += 8;
    bytes -= 8;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, bytes);
  h = (h ^ tail) * 0x94D049BB133111EBull;
  h ^= h >> 32;
  return h;
}

}  // namespace

std::u16string FormatDecimal(std::int64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

ESurrogateError::ESurrogateError(TKind kind, std::size_t index)
    : std::runtime_error(FormatIndex(
          kind == TKind::HighWithoutLow ? msg::SHighSurrogateWithoutLow : msg::SLowSurrogateWithoutHigh, index)),
      Kind_(kind),
      Index_(index) {}

void NormalizeTextInPlace(std::u16string& text) {
  const auto& classes = UnitClasses();
  const std::size_t n = text.size();
  char16_t* s = text.data();
  std::size_t w = 0;
  for (std::size_t r = 0; r < n; ++r) {
    const char16_t c = s[r];
    switch (classes[c]) {
      case Copy:
        s[w++] = c;
        break;
      case Drop:
        break;
      case LineBreak:
        s[w++] = u'\r';
        break;
      case Space:
        s[w++] = u' ';
        break;
      case HighSurrogate: {
        if (r + 1 >= n || classes[s[r + 1]] != LowSurrogate) {
          throw ESurrogateError(ESurrogateError::TKind::HighWithoutLow, r + 1);
        }
        const char16_t low = s[r + 1];
        const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00u);
        // No supplementary character is a control or a space today; classify
        // anyway so a future Unicode version cannot slip past.
        if (IsControl(cp)) {
        } else if (IsWhiteSpace(cp)) {
          s[w++] = u' ';
        } else {
          s[w++] = c;
          s[w++] = low;
        }
        ++r;
        break;
      }
      case LowSurrogate:
        throw ESurrogateError(ESurrogateError::TKind::LowWithoutHigh, r + 1);
    }
  }
  text.resize(w);
}

std::u16string NormalizeText(std::u16string_view input) {
  std::u16string text(input);
  NormalizeTextInPlace(text);
  return text;
}

void SplitDocument(std::u16string_view normalized, std::u16string& mainDoc, std::u16string& references) {
  mainDoc.clear();
  references.clear();
  ForEachLine(normalized, [&](std::u16string_view line) {
    qor::AppendLine(line.front() == u'[' ? references : mainDoc, line);
  });
}

std::u16string_view ExtractBracketKey(std::u16string_view line, std::size_t& pos) {
  std::u16string_view key;
  const std::size_t n = line.size();
  if (pos + 1 < n && line[pos] == u'[') {
    std::size_t i = pos + 1;
    while (i < n && line[i] != u']' && !IsControl(line[i])) ++i;
    if (i > pos + 1 && i < n && line[i] == u']') {
      key = line.substr(pos, i - pos + 1);
      pos = i;
    }
  }
  ++pos;
  return key;
}

// ---- KeyCountList ----------------------------------------------------------

KeyCountList::KeyCountList(const TKeyCollation& collation) : Collation_(&collation) {}

void KeyCountList::Clear() {
  Chars_.clear();
  Distinct_.clear();
  Slots_.clear();
  SlotHash_.clear();
  Ordered_List_.clear();
  SortKeys_.clear();
  Ordered_ = true;
}

std::u16string_view KeyCountList::DistinctKey(std::size_t d) const {
  return std::u16string_view(Chars_).substr(Distinct_[d].Offset, Distinct_[d].Length);
}

void KeyCountList::Grow() {
  const std::size_t size = Slots_.empty() ? 64 : Slots_.size() * 2;
  std::vector<std::uint32_t> slots(size, 0);
  std::vector<std::uint64_t> hashes(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t s = 0; s < Slots_.size(); ++s) {
    if (Slots_[s] == 0) continue;
    std::size_t at = SlotHash_[s] & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = Slots_[s];
    hashes[at] = SlotHash_[s];
  }
  Slots_.swap(slots);
  SlotHash_.swap(hashes);
}

void KeyCountList::Add(std::u16string_view key) {
  Ordered_ = false;
  // Exact repeats are found by hashing; keys that are different text but
  // collate equal are merged once, when the list is ordered.
  if ((Distinct_.size() + 1) * 2 > Slots_.size()) Grow();
  const std::uint64_t hash = HashKey(key);
  const std::size_t mask = Slots_.size() - 1;
  std::size_t at = hash & mask;
  while (Slots_[at] != 0) {
    if (SlotHash_[at] == hash) {
      TDistinct& d = Distinct_[Slots_[at] - 1];
      if (DistinctKey(Slots_[at] - 1) == key) {
        ++d.Count;
        return;
      }
    }
    at = (at + 1) & mask;
  }
  Distinct_.push_back({Chars_.size(), key.size(), 1});
  Chars_.append(key);
  Slots_[at] = static_cast<std::uint32_t>(Distinct_.size());
  SlotHash_[at] = hash;
}

void KeyCountList::Order() const {
  if (Ordered_) return;
  const std::size_t n = Distinct_.size();
  std::vector<std::size_t> offsets(n + 1);
  SortKeys_.clear();
  for (std::size_t d = 0; d < n; ++d) {
    offsets[d] = SortKeys_.size();
    Collation_->AppendSortKey(DistinctKey(d), SortKeys_);
  }
  offsets[n] = SortKeys_.size();
  auto sortKey = [&](std::size_t d) {
    return std::basic_string_view<std::uint8_t>(SortKeys_.data() + offsets[d], offsets[d + 1] - offsets[d]);
  };
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Ties go to the key met first, which is the one a group of equal keys keeps.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = sortKey(a).compare(sortKey(b));
    return c != 0 ? c < 0 : a < b;
  });
  Ordered_List_.clear();
  for (std::size_t d : order) {
    if (!Ordered_List_.empty() && sortKey(Ordered_List_.back().Distinct) == sortKey(d)) {
      Ordered_List_.back().Count += Distinct_[d].Count;
    } else {
      Ordered_List_.push_back({d, Distinct_[d].Count, offsets[d], offsets[d + 1] - offsets[d]});
    }
  }
  Ordered_ = true;
}

std::size_t KeyCountList::Count() const {
  Order();
  return Ordered_List_.size();
}

std::u16string_view KeyCountList::Key(std::size_t i) const {
  Order();
  return DistinctKey(Ordered_List_.at(i).Distinct);
}

std::int64_t KeyCountList::Occurrences(std::size_t i) const {
  Order();
  return Ordered_List_.at(i).Count;
}

int KeyCountList::CompareKeys(std::size_t i, const KeyCountList& other, std::size_t j) const {
  Order();
  other.Order();
  const TOrdered& a = Ordered_List_.at(i);
  const TOrdered& b = other.Ordered_List_.at(j);
  const std::basic_string_view<std::uint8_t> ka(SortKeys_.data() + a.SortKeyOffset, a.SortKeyLength);
  const std::basic_string_view<std::uint8_t> kb(other.SortKeys_.data() + b.SortKeyOffset, b.SortKeyLength);
  return ka.compare(kb);
}

void CountKey(KeyCountList& list, std::u16string_view key) { list.Add(key); }

void CollectKeys(std::u16string_view text, KeyCountList& list, bool referencesMode) {
  list.Clear();
  ForEachLine(text, [&](std::u16string_view line) { CollectLine(line, list, referencesMode); });
}

std::int64_t SumOccurrences(const KeyCountList& list) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < list.Count(); ++i) sum += list.Occurrences(i);
  return sum;
}

std::int64_t CountDuplicates(const KeyCountList& list) {
  std::int64_t duplicates = 0;
  for (std::size_t i = 0; i < list.Count(); ++i) duplicates += list.Occurrences(i) > 1 ? 1 : 0;
  return duplicates;
}

// ---- RunCheck --------------------------------------------------------------

namespace {

TReport BuildReport(const KeyCountList& citations, const KeyCountList& entries) {
  const std::size_t nc = citations.Count();
  const std::size_t ne = entries.Count();
  if (nc == 0 && ne == 0) return {std::u16string(msg::SNoReferencesFound)};

  std::vector<std::u16string> findings;
  for (std::size_t j = 0; j < ne; ++j) {
    if (entries.Occurrences(j) > 1) findings.push_back(Finding(entries.Key(j), msg::SDuplicatedReference));
  }
  const std::int64_t duplicates = static_cast<std::int64_t>(findings.size());

  std::int64_t missingInMain = 0;
  std::int64_t missingInList = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < nc || j < ne) {
    const int c = (i < nc && j < ne) ? citations.CompareKeys(i, entries, j) : (i < nc ? -1 : 1);
    if (c < 0) {
      findings.push_back(Finding(citations.Key(i++), msg::SMissingInReferencesList));
      ++missingInList;
    } else if (c == 0) {
      ++i;
      ++j;
    } else {
      findings.push_back(Finding(entries.Key(j++), msg::SMissingInMainDocument));
      ++missingInMain;
    }
  }

  TReport report;
  report.reserve(findings.size() + 6);
  report.push_back(FormatCount(msg::SReferencesCount, static_cast<std::int64_t>(ne)));
  report.push_back(FormatCount(msg::SCitationsCount, SumOccurrences(citations)));
  report.push_back(FormatCount(msg::SDuplicatesCount, duplicates));
  report.push_back(FormatCount(msg::SMissingCount, missingInMain + missingInList));
  report.emplace_back();
  if (findings.empty()) {
    report.emplace_back(msg::SAllReferencesMatch);
  } else {
    std::move(findings.begin(), findings.end(), std::back_inserter(report));
    // The findings arrive as one block whose every line ends with a line
    // break, which leaves an empty line after the last one.
    report.emplace_back();
  }
  return report;
}

}  // namespace

TReport RunCheckConsuming(std::u16string&& input, const TKeyCollation& collation) {
  std::u16string text(std::move(input));
  NormalizeTextInPlace(text);
  KeyCountList citations(collation);
  KeyCountList entries(collation);
  // Splitting into two texts and collecting each is the same as routing every
  // trimmed line straight to its list, minus two copies of the document.
  ForEachLine(text, [&](std::u16string_view line) {
    const bool reference = line.front() == u'[';
    CollectLine(line, reference ? entries : citations, reference);
  });
  return BuildReport(citations, entries);
}

TReport RunCheck(std::u16string_view input, const TKeyCollation& collation) {
  return RunCheckConsuming(std::u16string(input), collation);
}

TReport RunCheck(std::u16string_view input) { return RunCheck(input, TKeyCollation::FromEnvironment()); }

bool ReportHasFindings(const TReport& report) {
  // Counts, an empty line and the all-match line make six lines; findings
  // add at least one line and the closing empty one.
  return report.size() > 6;
}

}  // namespace citemesh

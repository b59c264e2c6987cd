/*
 * Checks bracketed citation keys against a reference list and reports the differences as lines of
 * text. RunCheck decodes the input to code points, normalises it and sends each line to the
 * references or the main text by its first character. Collect then pulls keys out of both texts
 * with Extract, breaks citation groups apart with Split when asked, and counts them in two Lists
 * sorted by the same collation. A single merge over those lists finds what is missing on either
 * side, so it depends on their order and on equal keys having been merged.
 */
#include "ReferenceModel.h"

#include "U_Messages.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace model {

namespace {

using Text = std::u32string;

// An unpaired surrogate throws, and the exception passes through RunCheck and SplitGroup. The
// position given is the 1-based index of the offending UTF-16 unit.
Text ToCodePoints(const std::u16string& s) {
  Text out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) {
        throw citemesh::ESurrogateError(citemesh::ESurrogateError::TKind::HighWithoutLow, i + 1);
      }
      // Each surrogate carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      out.push_back(0x10000 + ((c - 0xD800u) << 10) + (s[i + 1] - 0xDC00u));
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      throw citemesh::ESurrogateError(citemesh::ESurrogateError::TKind::LowWithoutHigh, i + 1);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::u16string ToUtf16(const Text& t) {
  std::u16string out;
  for (char32_t c : t) {
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

bool IsLineBreak(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}
bool IsControl(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }
bool IsWhite(char32_t c) {
  if (c <= 0xFF) return c == 0x20 || c == 0xA0;
  const int t = u_charType(static_cast<UChar32>(c));
  return t == U_SPACE_SEPARATOR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
}
// Wider than a test for spaces: every code point up to 0x20 goes. A no-break space is trimmed only
// because Normalize has already turned it into U+0020.
bool IsTrimmable(char32_t c) { return c <= 0x20; }

Text Trim(const Text& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && IsTrimmable(s[b])) ++b;
  while (e > b && IsTrimmable(s[e - 1])) --e;
  return s.substr(b, e - b);
}

void AppendLine(Text& text, const Text& line) {
  text += line;
  text += U"\r\n";
}

// Tabs and other controls vanish instead of becoming spaces, so "a", tab, "b" becomes "ab". Line
// breaks are tested before white space because U+2028 and U+2029 satisfy both tests. CR LF becomes
// two CRs, and Lines drops the empty line between them.
Text Normalize(const Text& in) {
  Text out;
  for (char32_t c : in) {
    if (IsControl(c) && !IsLineBreak(c)) continue;
    if (IsLineBreak(c)) out.push_back(U'\r');
    else if (IsWhite(c)) out.push_back(U' ');
    else out.push_back(c);
  }
  return out;
}

std::vector<Text> Lines(const Text& text) {
  std::vector<Text> lines;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = p;
    while (e < text.size() && !IsLineBreak(text[e])) ++e;
    Text line = Trim(text.substr(p, e - p));
    // Blank lines are dropped here, which is what lets RunCheck read line[0] without a length
    // test.
    if (!line.empty()) lines.push_back(line);
    p = e + 1;
  }
  return lines;
}

// 1-based positions, exactly as the algorithm is written down.
Text Extract(const Text& line, std::size_t& pos) {
  // On success pos ends just past the closing bracket, otherwise it moves on by one, so a caller's
  // loop always advances. In "ab [12] c" with pos 4, i stops at 7, the result is "[12]" and pos
  // becomes 8.
  Text result;
  const std::size_t len = line.size();
  if (pos < len && line[pos - 1] == U'[') {
    std::size_t i = pos + 1;
    while (i <= len && line[i - 1] != U']' && !IsControl(line[i - 1])) ++i;
    // Rejects "[]" and a bracket that is never closed; both give an empty result.
    if (i > pos + 1 && i <= len && line[i - 1] == U']') {
      result = Trim(line.substr(pos - 1, i - pos + 1));
      pos = i;
    }
  }
  pos += 1;
  return result;
}

bool IsAsciiNumber(const Text& t) {
  if (t.empty()) return false;
  for (char32_t c : t) {
    if (c < U'0' || c > U'9') return false;
  }
  return true;
}

// A decimal number without leading zeros, as digits, most significant first.
std::vector<int> Digits(const Text& number) {
  std::vector<int> d;
  for (char32_t c : number) {
    if (!(d.empty() && c == U'0')) d.push_back(static_cast<int>(c - U'0'));
  }
  if (d.empty()) d.push_back(0);
  return d;
}

// b - a as digits when b >= a, else nothing.
std::vector<int> Minus(std::vector<int> b, const std::vector<int>& a) {
  // With no leading zeros, the longer number is the larger, and for equal lengths the vector's
  // lexicographic order is the numeric order.
  if (b.size() < a.size() || (b.size() == a.size() && b < a)) return {};
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::size_t i = b.size() - 1 - k;
    b[i] -= a[a.size() - 1 - k];
    // Borrows to the left until no digit is negative: 100 - 1 goes through 1,0,-1 and 1,-1,9 to
    // 0,9,9. Since b >= a, the borrow never runs past the first digit.
    for (std::size_t j = i; b[j] < 0; --j) {
      b[j] += 10;
      b[j - 1] -= 1;
    }
  }
  while (b.size() > 1 && b.front() == 0) b.erase(b.begin());
  return b;
}

Text FromDigits(const std::vector<int>& d) {
  Text t;
  for (int x : d) t.push_back(static_cast<char32_t>(U'0' + x));
  return t;
}

// The numbers a range stands for, or nothing when the text is no range.
std::vector<Text> RangeNumbers(const Text& t) {
  // Expects trimmed text: a space before the first number or after the last makes it no range.
  // Spaces around the hyphen or en dash are accepted.
  std::size_t i = 0;
  while (i < t.size() && t[i] >= U'0' && t[i] <= U'9') ++i;
  const Text first = t.substr(0, i);
  std::size_t j = i;
  while (j < t.size() && t[j] == U' ') ++j;
  if (j == t.size() || (t[j] != U'-' && t[j] != U'\u2013')) return {};
  ++j;
  while (j < t.size() && t[j] == U' ') ++j;
  const Text last = t.substr(j);
  if (!IsAsciiNumber(first) || !IsAsciiNumber(last)) return {};
  const std::vector<int> span = Minus(Digits(last), Digits(first));
  // An empty span means the range runs backwards. At most three digits of difference are allowed,
  // so a range yields no more than 1000 numbers however long its ends are.
  if (span.empty() || span.size() > 3) return {};
  int n = 0;
  for (int x : span) n = n * 10 + x;
  // Equal ends, as in "5-5", are not a range.
  if (n == 0) return {};
  std::vector<Text> numbers;
  // Counting on digits keeps numbers of any length exact. Leading zeros are lost: "08-10" gives 8,
  // 9, 10.
  std::vector<int> current = Digits(first);
  for (int k = 0; k <= n; ++k) {
    numbers.push_back(FromDigits(current));
    std::size_t p = current.size();
    while (p > 0 && current[p - 1] == 9) current[--p] = 0;
    // All digits were nines and are now zeros, so a leading 1 is put in front: 99 becomes 100.
    if (p == 0) current.insert(current.begin(), 1);
    else ++current[p - 1];
  }
  return numbers;
}

std::vector<Text> SplitAt(const Text& t, char32_t separator) {
  std::vector<Text> parts(1);
  for (char32_t c : t) {
    if (c == separator) parts.emplace_back();
    else parts.back().push_back(c);
  }
  return parts;
}

// One piece that is neither number nor range fails the whole set, so "Smith, 2001" is not cut at
// its comma.
bool AllNumbersOrRanges(const std::vector<Text>& pieces) {
  for (const Text& p : pieces) {
    if (!IsAsciiNumber(Trim(p)) && RangeNumbers(Trim(p)).empty()) return false;
  }
  return true;
}

void AddPieces(const std::vector<Text>& pieces, std::vector<Text>& keys) {
  for (const Text& p : pieces) {
    const std::vector<Text> numbers = RangeNumbers(Trim(p));
    // A plain number is kept as written apart from trimming, so "05" stays "[05]", unlike the
    // numbers made from a range.
    if (numbers.empty()) keys.push_back(U"[" + Trim(p) + U"]");
    for (const Text& n : numbers) keys.push_back(U"[" + n + U"]");
  }
}

// The key must still have both brackets, as they are cut off by position. "[1-3; Smith, 2001]"
// becomes [1], [2], [3] and [Smith, 2001]; "[1, 3-5]" becomes [1], [3], [4], [5]. Empty parts
// between semicolons are dropped, so "[;]" gives no keys at all.
std::vector<Text> Split(const Text& key) {
  const Text inner = key.substr(1, key.size() - 2);
  std::vector<Text> keys;
  if (inner.find(U';') != Text::npos) {
    for (const Text& part : SplitAt(inner, U';')) {
      const std::vector<Text> pieces = SplitAt(part, U',');
      if (AllNumbersOrRanges(pieces)) AddPieces(pieces, keys);
      else if (!Trim(part).empty()) keys.push_back(U"[" + Trim(part) + U"]");
    }
    return keys;
  }
  const std::vector<Text> pieces = SplitAt(inner, U',');
  if (pieces.size() > 1 && AllNumbersOrRanges(pieces)) {
    AddPieces(pieces, keys);
  } else if (!RangeNumbers(Trim(inner)).empty()) {
    for (const Text& n : RangeNumbers(Trim(inner))) keys.push_back(U"[" + n + U"]");
  } else {
    // Nothing to split, so the key goes back unchanged, inner spaces included.
    keys.push_back(key);
  }
  return keys;
}

bool Ignored(const Text& key, const std::vector<std::u16string>& patterns) {
  const std::u16string k = ToUtf16(key);
  for (const std::u16string& p : patterns) {
    // Reset for each pattern, since ICU calls do nothing once the status holds a failure. A
    // pattern that does not compile is passed over.
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    // The pattern has to match the entire key, brackets included, not just a part of it.
    const bool matches = icu::RegexPattern::matches(icu::UnicodeString(p.data(), static_cast<int32_t>(p.size())),
                                                    icu::UnicodeString(k.data(), static_cast<int32_t>(k.size())),
                                                    where, status);
    if (U_SUCCESS(status) && matches) return true;
  }
  return false;
}

struct List {
  const citemesh::TKeyCollation* Collation;
  std::vector<std::pair<Text, std::int64_t>> Items;

  int Compare(const Text& a, const Text& b) const { return Collation->Compare(ToUtf16(a), ToUtf16(b)); }

  // Items stay sorted and distinct under the collation. Keys that compare equal share one item,
  // which keeps the spelling met first; otherwise lo ends at the place where the new key belongs.
  void Count(const Text& key) {
    std::size_t lo = 0;
    std::size_t hi = Items.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      const int c = Compare(Items[mid].first, key);
      if (c == 0) {
        ++Items[mid].second;
        return;
      }
      if (c < 0) lo = mid + 1;
      else hi = mid;
    }
    Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(lo), {key, 1});
  }
};

void Collect(const Text& text, List& list, bool references, const citemesh::TCheckOptions& options) {
  list.Items.clear();
  auto count = [&](const Text& key) {
    if (!Ignored(key, options.IgnorePatterns)) list.Count(key);
  };
  for (const Text& line : Lines(text)) {
    std::size_t pos = 1;
    if (references) {
      // A reference line gives at most one key, the one it starts with. It is never split, even
      // with SplitGroups set.
      Text key = Extract(line, pos);
      if (!key.empty()) count(key);
      continue;
    }
    while (pos < line.size()) {
      while (pos < line.size() && line[pos - 1] != U'[') ++pos;
      Text key = Extract(line, pos);
      if (key.empty()) continue;
      if (!options.SplitGroups) {
        count(key);
        continue;
      }
      // Ignore patterns are applied to the parts, not to the group they came from.
      for (const Text& part : Split(key)) count(part);
    }
  }
}

std::u16string Format(std::u16string_view pattern, std::int64_t n) {
  std::u16string s(pattern);
  const std::string d = std::to_string(n);
  // The pattern must contain "%d"; without it find returns npos and replace throws.
  s.replace(s.find(u"%d"), 2, std::u16string(d.begin(), d.end()));
  return s;
}

}  // namespace

std::vector<std::u16string> SplitGroup(const std::u16string& key) {
  std::vector<std::u16string> keys;
  for (const Text& k : Split(ToCodePoints(key))) keys.push_back(ToUtf16(k));
  return keys;
}

citemesh::TReport RunCheck(const std::u16string& input, const citemesh::TKeyCollation& collation,
                           const citemesh::TCheckOptions& options) {
  namespace msg = citemesh::msg;
  const Text normalized = Normalize(ToCodePoints(input));
  Text mainDoc;
  Text references;
  // The first character alone decides: a line of running text that opens with a bracket counts as
  // a reference, and its later brackets are not read as citations.
  for (const Text& line : Lines(normalized)) AppendLine(line[0] == U'[' ? references : mainDoc, line);

  List citations{&collation, {}};
  List entries{&collation, {}};
  Collect(mainDoc, citations, false, options);
  Collect(references, entries, true, options);
  if (citations.Items.empty() && entries.Items.empty()) return {std::u16string(msg::SNoReferencesFound)};

  Text findings;
  std::int64_t duplicates = 0;
  for (const auto& [key, count] : entries.Items) {
    if (count > 1) {
      AppendLine(findings, key + U" - " + U"Duplicated reference");
      ++duplicates;
    }
  }
  std::int64_t missingInMain = 0;
  std::int64_t missingInList = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  const auto& c = citations.Items;
  const auto& e = entries.Items;
  // Merge of two sorted lists. If the collation puts [1], [2], [3] in that order, citations [1],
  // [3] and entries [1], [2] first pair [1], then report [2] as missing in the main document and
  // [3] as missing in the list.
  while (i < c.size() || j < e.size()) {
    if (j >= e.size() || (i < c.size() && citations.Compare(c[i].first, e[j].first) < 0)) {
      AppendLine(findings, c[i].first + U" - " + U"Missing in the references list");
      ++missingInList;
      ++i;
    } else if (i < c.size() && citations.Compare(c[i].first, e[j].first) == 0) {
      ++i;
      ++j;
    } else {
      AppendLine(findings, e[j].first + U" - " + U"Missing in the main document");
      ++missingInMain;
      ++j;
    }
  }
  // Sums repeated uses, so a key cited three times adds three, while the reference count takes
  // distinct entries.
  std::int64_t occurrences = 0;
  for (const auto& item : c) occurrences += item.second;

  citemesh::TReport report{
      Format(msg::SReferencesCount, static_cast<std::int64_t>(e.size())),
      Format(msg::SCitationsCount, occurrences),
      Format(msg::SDuplicatesCount, duplicates),
      Format(msg::SMissingCount, missingInMain + missingInList),
      u"",
  };
  if (missingInMain != 0 || missingInList != 0 || duplicates != 0) {
    // The findings block: each line ends with CR LF, which leaves one more
    // (empty) line after the last finding.
    const std::u16string block = ToUtf16(findings);
    std::size_t p = 0;
    while (p < block.size()) {
      // The search always succeeds, because AppendLine closes each finding with CR LF and keys
      // come from single lines.
      const std::size_t e2 = block.find(u"\r\n", p);
      report.push_back(block.substr(p, e2 - p));
      p = e2 + 2;
    }
    report.emplace_back();
  } else {
    report.emplace_back(msg::SAllReferencesMatch);
  }
  return report;
}

}  // namespace model

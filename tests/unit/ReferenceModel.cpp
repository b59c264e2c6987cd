#include "ReferenceModel.h"

#include "U_Messages.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <unicode/uchar.h>

namespace model {

namespace {

using Text = std::u32string;

Text ToCodePoints(const std::u16string& s) {
  Text out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) {
        throw citemesh::ESurrogateError(citemesh::ESurrogateError::TKind::HighWithoutLow, i + 1);
      }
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
    if (!line.empty()) lines.push_back(line);
    p = e + 1;
  }
  return lines;
}

// 1-based positions, exactly as the algorithm is written down.
Text Extract(const Text& line, std::size_t& pos) {
  Text result;
  const std::size_t len = line.size();
  if (pos < len && line[pos - 1] == U'[') {
    std::size_t i = pos + 1;
    while (i <= len && line[i - 1] != U']' && !IsControl(line[i - 1])) ++i;
    if (i > pos + 1 && i <= len && line[i - 1] == U']') {
      result = Trim(line.substr(pos - 1, i - pos + 1));
      pos = i;
    }
  }
  pos += 1;
  return result;
}

struct List {
  const citemesh::TKeyCollation* Collation;
  std::vector<std::pair<Text, std::int64_t>> Items;

  int Compare(const Text& a, const Text& b) const { return Collation->Compare(ToUtf16(a), ToUtf16(b)); }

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

void Collect(const Text& text, List& list, bool references) {
  list.Items.clear();
  for (const Text& line : Lines(text)) {
    std::size_t pos = 1;
    if (references) {
      Text key = Extract(line, pos);
      if (!key.empty()) list.Count(key);
      continue;
    }
    while (pos < line.size()) {
      while (pos < line.size() && line[pos - 1] != U'[') ++pos;
      Text key = Extract(line, pos);
      if (!key.empty()) list.Count(key);
    }
  }
}

std::u16string Format(const char16_t* pattern, std::int64_t n) {
  std::u16string s(pattern);
  const std::string d = std::to_string(n);
  s.replace(s.find(u"%d"), 2, std::u16string(d.begin(), d.end()));
  return s;
}

}  // namespace

citemesh::TReport RunCheck(const std::u16string& input, const citemesh::TKeyCollation& collation) {
  namespace msg = citemesh::msg;
  const Text normalized = Normalize(ToCodePoints(input));
  Text mainDoc;
  Text references;
  for (const Text& line : Lines(normalized)) AppendLine(line[0] == U'[' ? references : mainDoc, line);

  List citations{&collation, {}};
  List entries{&collation, {}};
  Collect(mainDoc, citations, false);
  Collect(references, entries, true);
  if (citations.Items.empty() && entries.Items.empty()) return {msg::SNoReferencesFound};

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

#include "CitationGroups.h"

#include <optional>

#include "QorUtils.h"

namespace citemesh {

namespace {

bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

std::size_t DigitsAt(std::u16string_view s, std::size_t at) noexcept {
  std::size_t end = at;
  while (end < s.size() && IsDigit(s[end])) ++end;
  return end - at;
}

bool IsNumber(std::u16string_view s) noexcept { return !s.empty() && DigitsAt(s, 0) == s.size(); }

// A number without its leading zeros ("0" stays).
std::u16string_view Canonical(std::u16string_view number) noexcept {
  std::size_t zeros = 0;
  while (zeros + 1 < number.size() && number[zeros] == u'0') ++zeros;
  return number.substr(zeros);
}

// last - first, when last is greater and at most 999 above; the numbers may
// have any length, so they are subtracted digit by digit.
std::optional<unsigned> SmallDifference(std::u16string_view first, std::u16string_view last) {
  if (last.size() < first.size() || last.size() > first.size() + 3) return std::nullopt;
  std::u16string difference(last.size(), u'0');
  int borrow = 0;
  for (std::size_t k = 0; k < last.size(); ++k) {
    const std::size_t i = last.size() - 1 - k;
    int d = (last[i] - u'0') - borrow - (k < first.size() ? first[first.size() - 1 - k] - u'0' : 0);
    borrow = d < 0 ? 1 : 0;
    difference[i] = static_cast<char16_t>(u'0' + (d + 10 * borrow));
  }
  if (borrow != 0) return std::nullopt;  // last < first
  const std::u16string_view d = Canonical(difference);
  if (d.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (const char16_t c : d) value = value * 10 + (c - u'0');
  if (value == 0) return std::nullopt;
  return value;
}

struct TRange {
  std::u16string_view First;  // canonical
  unsigned Span;              // last - first, 1 to 999
};

std::optional<TRange> AsRange(std::u16string_view s) {
  const std::size_t firstDigits = DigitsAt(s, 0);
  if (firstDigits == 0) return std::nullopt;
  std::size_t at = firstDigits;
  while (at < s.size() && s[at] == u' ') ++at;
  if (at == s.size() || (s[at] != u'-' && s[at] != u'\u2013')) return std::nullopt;
  ++at;
  while (at < s.size() && s[at] == u' ') ++at;
  const std::size_t lastDigits = DigitsAt(s, at);
  if (lastDigits == 0 || at + lastDigits != s.size()) return std::nullopt;
  const std::u16string_view first = Canonical(s.substr(0, firstDigits));
  const auto span = SmallDifference(first, Canonical(s.substr(at)));
  if (!span) return std::nullopt;
  return TRange{first, *span};
}

bool IsNumberOrRange(std::u16string_view piece) { return IsNumber(piece) || AsRange(piece).has_value(); }

// Hands each(piece) the pieces of text between separators, in order, while
// it returns true; says whether it did to the end.
template <class F>
bool EachPiece(std::u16string_view text, char16_t separator, F&& each) {
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    if (!each(text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start)))
      return false;
    if (end == std::u16string_view::npos) return true;
    start = end + 1;
  }
}

// Whether every piece between commas is, trimmed, a number or a range.
bool AllNumbersOrRanges(std::u16string_view text) {
  return EachPiece(text, u',', [](std::u16string_view piece) { return IsNumberOrRange(qor::Trim(piece)); });
}

class TSplitter {
 public:
  TSplitter(std::u16string& scratch, const std::function<void(std::u16string_view)>& take)
      : Scratch_(scratch), Take_(take) {}

  // "[" + text + "]", built in the scratch buffer.
  void Key(std::u16string_view text) {
    Scratch_.assign(1, u'[');
    Scratch_.append(text).push_back(u']');
    Take_(Scratch_);
  }

  void Range(const TRange& range) {
    std::u16string number(range.First);
    for (unsigned k = 0;; ++k) {
      Key(number);
      if (k == range.Span) return;
      // The next number, in decimal.
      std::size_t i = number.size();
      while (i > 0 && number[i - 1] == u'9') number[--i] = u'0';
      if (i == 0) number.insert(number.begin(), u'1');
      else ++number[i - 1];
    }
  }

  // A number or range piece, trimmed.
  void Piece(std::u16string_view piece) {
    if (const auto range = AsRange(piece)) Range(*range);
    else Key(piece);
  }

  // The pieces between commas, each a number or range.
  void Pieces(std::u16string_view text) {
    EachPiece(text, u',', [this](std::u16string_view piece) {
      Piece(qor::Trim(piece));
      return true;
    });
  }

  // A part of a group that holds ";": its pieces when they are all numbers
  // or ranges, else the part as one key; nothing when it is empty.
  void Part(std::u16string_view part) {
    if (AllNumbersOrRanges(part)) {
      Pieces(part);
      return;
    }
    const std::u16string_view trimmed = qor::Trim(part);
    if (!trimmed.empty()) Key(trimmed);
  }

 private:
  std::u16string& Scratch_;
  const std::function<void(std::u16string_view)>& Take_;
};

}  // namespace

ESplitLimitError::ESplitLimitError(std::size_t limit)
    : std::runtime_error("Splitting grouped citations gives more than " + std::to_string(limit) +
                         " keys, far more than a document cites: check it without splitting") {}

void SplitCitation(std::u16string_view key, std::u16string& scratch,
                   const std::function<void(std::u16string_view)>& take) {
  const std::u16string_view inner = key.substr(1, key.size() - 2);
  TSplitter split(scratch, take);
  if (inner.find(u';') != std::u16string_view::npos) {
    EachPiece(inner, u';', [&split](std::u16string_view part) {
      split.Part(part);
      return true;
    });
    return;
  }
  if (inner.find(u',') != std::u16string_view::npos && AllNumbersOrRanges(inner)) {
    split.Pieces(inner);
  } else if (const auto range = AsRange(qor::Trim(inner))) {
    split.Range(*range);
  } else {
    take(key);
  }
}

}  // namespace citemesh

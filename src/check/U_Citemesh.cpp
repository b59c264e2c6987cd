#include "U_Citemesh.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Calls f(offset, length) for every bracket group of a main-document line.
// Equivalent to calling ExtractBracketKey at each "[" in turn, but a "[" that
// is never closed does not rescan the rest of the line: the next stop ("]" or
// a control) is found once and reused by every "[" before it, so a line costs
// linear time.
template <class F>
void ForEachMainKey(std::u16string_view line, F&& f) {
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
      f(open, stop - open + 1);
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
    ForEachMainKey(line, [&](std::size_t at, std::size_t length) { list.Add(line.substr(at, length)); });
  }
}

// Equality only, and inline: most keys are a few units long, for which a
// call to memcmp costs more than the comparison.
inline bool SameUnits(const char16_t* a, const char16_t* b, std::size_t n) noexcept {
  const char* p = reinterpret_cast<const char*>(a);
  const char* q = reinterpret_cast<const char*>(b);
  std::size_t bytes = n * sizeof(char16_t);
  if (bytes > 64) return std::memcmp(p, q, bytes) == 0;
  for (; bytes >= 8; bytes -= 8, p += 8, q += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, q, 8);
    if (x != y) return false;
  }
  for (; bytes >= 2; bytes -= 2, p += 2, q += 2) {
    std::uint16_t x, y;
    std::memcpy(&x, p, 2);
    std::memcpy(&y, q, 2);
    if (x != y) return false;
  }
  return true;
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

std::u16string NormalizeText(std::u16string_view input) {
  std::u16string text(input.size() + 1, u'\0');
  TTextNormalizer normalizer;
  text.resize(normalizer.Normalize(input, text.data()));
  normalizer.Finish();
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
  Starts_.clear();
  Counts_.clear();
  Slots_.clear();
  Groups_.clear();
  BigCounts_.clear();
  SortKeys_.clear();
  SortKeyStarts_.clear();
  DistinctToGroup_.clear();
  MapGroups_ = false;
  SortKeyKind_ = TSortKeyKind::None;
  Ordered_ = true;
}

std::u16string_view KeyCountList::DistinctKey(std::size_t d) const {
  return {Chars_.data() + Starts_[d], static_cast<std::size_t>(Starts_[d + 1] - Starts_[d])};
}

namespace {

// A slot holds the upper half of the key's hash, which also places it, and
// the key's index + 1; zero marks a free slot.
constexpr std::uint32_t SlotTag(std::uint64_t hash) noexcept { return static_cast<std::uint32_t>(hash >> 32); }
constexpr std::uint64_t MakeSlot(std::uint32_t tag, std::size_t d) noexcept {
  return (std::uint64_t{tag} << 32) | (d + 1);
}

// Puts a slot in the first free place from where its tag points.
void PlaceSlot(TPodBuffer<std::uint64_t>& slots, std::uint64_t slot) noexcept {
  const std::size_t mask = slots.size() - 1;
  std::size_t at = (slot >> 32) & mask;
  while (slots[at] != 0) at = (at + 1) & mask;
  slots[at] = slot;
}

}  // namespace

void KeyCountList::Grow() {
  const std::size_t size = Slots_.empty() ? 64 : Slots_.size() * 2;
  auto slots = TPodBuffer<std::uint64_t>::Zeroed(size);
  for (const std::uint64_t slot : Slots_) {
    if (slot != 0) PlaceSlot(slots, slot);
  }
  Slots_ = std::move(slots);
}

void KeyCountList::RebuildSlots() const {
  std::size_t size = 64;
  while (Counts_.size() * 4 > size * 3) size *= 2;
  Slots_ = TPodBuffer<std::uint64_t>::Zeroed(size);
  for (std::size_t d = 0; d < Counts_.size(); ++d) PlaceSlot(Slots_, MakeSlot(SlotTag(HashKey(DistinctKey(d))), d));
}

std::optional<std::size_t> KeyCountList::FindDistinct(std::u16string_view key, std::uint64_t hash) const {
  if (Slots_.empty() && !Counts_.empty()) RebuildSlots();
  if (Slots_.empty()) return std::nullopt;
  const std::size_t mask = Slots_.size() - 1;
  const std::uint32_t tag = SlotTag(hash);
  for (std::size_t at = tag & mask; Slots_[at] != 0; at = (at + 1) & mask) {
    if ((Slots_[at] >> 32) != tag) continue;
    const std::size_t d = static_cast<std::uint32_t>(Slots_[at]) - 1;
    const std::u16string_view candidate = DistinctKey(d);
    if (candidate.size() == key.size() && SameUnits(candidate.data(), key.data(), key.size())) return d;
  }
  return std::nullopt;
}

std::uint64_t KeyCountList::Hash(std::u16string_view key) noexcept { return HashKey(key); }

void KeyCountList::Prefetch(std::uint64_t hash) const noexcept {
  if (!Slots_.empty()) __builtin_prefetch(&Slots_[SlotTag(hash) & (Slots_.size() - 1)]);
}

void KeyCountList::Add(std::u16string_view key) { Add(key, HashKey(key)); }

void KeyCountList::Add(std::u16string_view key, std::uint64_t hash) {
  Ordered_ = false;
  // Exact repeats are found by hashing; keys that are different text but
  // collate equal are merged once, when the list is ordered.
  if (const auto d = FindDistinct(key, hash)) {
    ++Counts_[*d];
    return;
  }
  const std::size_t d = Counts_.size();
  // Slots and group indices are 32-bit; a document with two thousand million
  // distinct keys would be larger than any paste.
  if (d >= (std::size_t{1} << 31)) throw std::length_error("too many distinct keys");
  // Up to three quarters full: a probe still stays within a cache line or
  // two, and a large table costs its pages' first touch.
  if ((d + 1) * 4 > Slots_.size() * 3) Grow();
  PlaceSlot(Slots_, MakeSlot(SlotTag(hash), d));
  if (Starts_.empty()) Starts_.push_back(0);
  Chars_.append(key.data(), key.size());
  Starts_.push_back(Chars_.size());
  Counts_.push_back(1);
}

void KeyCountList::PrepareFind() const {
  if (MapGroups_) return;
  MapGroups_ = true;
  // Ordering again, if it was done, gives the same groups, now with the map.
  Ordered_ = Ordered_ && Counts_.empty();
}

std::optional<std::size_t> KeyCountList::Find(std::u16string_view exactKey) const {
  PrepareFind();
  Order();
  const auto d = FindDistinct(exactKey, HashKey(exactKey));
  if (!d) return std::nullopt;
  return DistinctToGroup_[*d];
}

namespace {

// Sort keys compare as byte strings; memcmp is far quicker than the generic
// character traits of std::basic_string_view<std::uint8_t>.
int CompareSortKeys(const std::uint8_t* a, std::size_t na, const std::uint8_t* b, std::size_t nb) noexcept {
  const int c = std::memcmp(a, b, std::min(na, nb));
  if (c != 0) return c;
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

// A sort key's first sixteen bytes as two big-endian numbers, zero-padded.
// Sort keys hold no zero byte but their terminator, so padding keeps the
// byte order, and equal prefixes that end in a zero byte are equal keys.
void SortKeyPrefix(const std::uint8_t* key, std::size_t length, std::uint64_t (&prefix)[2]) noexcept {
  std::uint8_t bytes[16] = {};
  std::memcpy(bytes, key, std::min<std::size_t>(16, length));
  for (int half = 0; half < 2; ++half) {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = (v << 8) | bytes[8 * half + k];
    prefix[half] = v;
  }
}

constexpr bool PrefixIsWholeKey(const std::uint64_t (&prefix)[2]) noexcept { return (prefix[1] & 0xFF) == 0; }

}  // namespace

int KeyCountList::CompareGroupKeys(const TGroup& a, const KeyCountList& other, const TGroup& b) const {
  if (a.Prefix[0] != b.Prefix[0]) return a.Prefix[0] < b.Prefix[0] ? -1 : 1;
  if (a.Prefix[1] != b.Prefix[1]) return a.Prefix[1] < b.Prefix[1] ? -1 : 1;
  if (PrefixIsWholeKey(a.Prefix)) return 0;
  // Both sort keys run past their prefix, so both are kept whole.
  const std::uint64_t sa = SortKeyStarts_[a.Distinct];
  const std::uint64_t sb = other.SortKeyStarts_[b.Distinct];
  const int c = CompareSortKeys(SortKeys_.data() + sa, SortKeyStarts_[a.Distinct + 1] - sa,
                                other.SortKeys_.data() + sb, other.SortKeyStarts_[b.Distinct + 1] - sb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {

// Runs work(0) on a second thread and work(1) on this one when there is
// enough to share and a second core to share it with; otherwise both here,
// in turn. An exception from either is passed on once both are done.
template <class F>
void OnTwoCores(bool worthIt, F&& work) {
  static const bool twoCores = std::thread::hardware_concurrency() >= 2;
  if (!worthIt || !twoCores) {
    work(0);
    work(1);
    return;
  }
  std::exception_ptr helperError;
  std::thread helper;
  try {
    helper = std::thread([&] {
      try {
        work(0);
      } catch (...) {
        helperError = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the work is the same done in turn.
    work(0);
    work(1);
    return;
  }
  std::exception_ptr error;
  try {
    work(1);
  } catch (...) {
    error = std::current_exception();
  }
  helper.join();
  if (error) std::rethrow_exception(error);
  if (helperError) std::rethrow_exception(helperError);
}

// From how many keys ordering is shared between two threads.
constexpr std::size_t ShareFrom = std::size_t{1} << 16;

}  // namespace

void KeyCountList::BuildSortKeys() const {
  const std::size_t n = Counts_.size();
  Groups_.resize(n);
  // Each half of the keys is done by a thread of its own, with its own
  // weights and its own store of the sort keys longer than their prefix
  // (only those are kept whole: the prefix settles every comparison of the
  // others).
  struct THalf {
    std::size_t Begin, End;
    TPodBuffer<std::uint8_t> Long;
    TPodBuffer<std::uint64_t> Starts;  // per key of the half, then its end; empty when none is long
    bool Refused = false;
  };
  THalf halves[2];
  halves[0].Begin = 0;
  halves[0].End = halves[1].Begin = n / 2;
  halves[1].End = n;
  auto build = [&](THalf& half, bool plain) {
    std::optional<TPlainKeyBuilder> builder;
    if (plain) builder.emplace(*Collation_);
    TPodBuffer<std::uint8_t> key;
    for (std::size_t d = half.Begin; d < half.End; ++d) {
      key.clear();
      if (!plain) {
        Collation_->AppendSortKey(DistinctKey(d), key);
      } else if (!builder->Append(DistinctKey(d), key)) {
        half.Refused = true;
        return;
      }
      TGroup& g = Groups_[d];
      SortKeyPrefix(key.data(), key.size(), g.Prefix);
      g.Distinct = static_cast<std::uint32_t>(d);
      // A count that does not fit is read from Counts_ when totalled.
      g.Count = Counts_[d] < BigCount ? static_cast<std::uint32_t>(Counts_[d]) : BigCount;
      const std::uint64_t length = Starts_[d + 1] - Starts_[d];
      g.Text = Starts_[d] << 24 | std::min(length, LongText);
      if (key.size() > 16 && half.Starts.empty()) half.Starts = TPodBuffer<std::uint64_t>::Zeroed(half.End - half.Begin + 1);
      if (half.Starts.empty()) continue;
      half.Starts[d - half.Begin] = half.Long.size();
      if (key.size() > 16) half.Long.append(key.data(), key.size());
      half.Starts[d - half.Begin + 1] = half.Long.size();
    }
  };
  auto buildAll = [&](bool plain) {
    for (THalf& half : halves) {
      half.Long.clear();
      half.Starts.clear();
      half.Refused = false;
    }
    OnTwoCores(n >= ShareFrom, [&](int h) { build(halves[h], plain); });
    return !halves[0].Refused && !halves[1].Refused;
  };
  SortKeyKind_ = TSortKeyKind::Plain;
  // One key the builder refuses sends the whole list to ICU, so that all its
  // sort keys compare with each other.
  if (n < Collation_->PlainKeysFrom() || !Collation_->AllowsPlainKeys() || !buildAll(true)) {
    buildAll(false);
    SortKeyKind_ = TSortKeyKind::Icu;
  }
  SortKeys_.clear();
  SortKeyStarts_.clear();
  if (halves[0].Long.empty() && halves[1].Long.empty()) return;
  SortKeyStarts_.resize(n + 1);
  for (const THalf& half : halves) {
    const std::uint64_t base = SortKeys_.size();
    for (std::size_t d = half.Begin; d <= half.End; ++d) {
      SortKeyStarts_[d] = base + (half.Starts.empty() ? 0 : half.Starts[d - half.Begin]);
    }
    SortKeys_.append(half.Long.data(), half.Long.size());
  }
}

void KeyCountList::Order() const {
  if (Ordered_) return;
  const std::size_t n = Counts_.size();
  // The hash table is not needed to order, and its memory serves the sort.
  Slots_.Reset();
  Groups_.clear();
  BigCounts_.clear();
  SortKeys_.clear();
  SortKeyStarts_.clear();
  DistinctToGroup_.Reset();
  if (MapGroups_) DistinctToGroup_.resize(n);
  SortKeyKind_ = TSortKeyKind::None;
  if (n == 0) {
    Ordered_ = true;
    return;
  }
  if (n == 1) {
    // One key needs no order; it is compared directly if at all, which
    // spares a sort key as long as a single huge key.
    Groups_.push_back({{0, 0}, LongText, 0, BigCount});
  } else {
    BuildSortKeys();
    // Ties go to the key met first, which is the one a group of equal keys keeps.
    auto less = [&](const TGroup& a, const TGroup& b) {
      const int c = CompareGroupKeys(a, *this, b);
      return c != 0 ? c < 0 : a.Distinct < b.Distinct;
    };
    if (n < ShareFrom) {
      std::sort(Groups_.begin(), Groups_.end(), less);
    } else {
      // Split at the median of a sample, then each thread sorts one side.
      std::vector<TGroup> sample;
      for (std::size_t k = 0; k < 255; ++k) sample.push_back(Groups_[k * (n - 1) / 254]);
      std::nth_element(sample.begin(), sample.begin() + 127, sample.end(), less);
      const TGroup pivot = sample[127];
      TGroup* const middle =
          std::partition(Groups_.begin(), Groups_.end(), [&](const TGroup& g) { return less(g, pivot); });
      OnTwoCores(true, [&](int side) {
        if (side == 0) std::sort(Groups_.begin(), middle, less);
        else std::sort(middle, Groups_.end(), less);
      });
    }
  }
  // Merge each run of equal keys into its first entry, in place, and total
  // its counts.
  std::size_t groups = 0;
  std::int64_t total = 0;
  auto close = [&] {
    TGroup& g = Groups_[groups - 1];
    g.Count = total >= BigCount ? BigCount : static_cast<std::uint32_t>(total);
    if (g.Count == BigCount) BigCounts_.emplace_back(static_cast<std::uint32_t>(groups - 1), total);
  };
  for (std::size_t k = 0; k < n; ++k) {
    const TGroup e = Groups_[k];
    const std::int64_t count = e.Count != BigCount ? e.Count : Counts_[e.Distinct];
    if (groups > 0 && CompareGroupKeys(Groups_[groups - 1], *this, e) == 0) {
      total += count;
    } else {
      if (groups > 0) close();
      Groups_[groups++] = e;
      total = count;
    }
    if (MapGroups_) DistinctToGroup_[e.Distinct] = static_cast<std::uint32_t>(groups - 1);
  }
  close();
  Groups_.resize(groups);
  Ordered_ = true;
}

std::size_t KeyCountList::Count() const {
  Order();
  return Groups_.size();
}

std::u16string_view KeyCountList::Key(std::size_t i) const {
  Order();
  if (i >= Groups_.size()) throw std::out_of_range("KeyCountList::Key");
  // Keys are mostly read in order, each from a random place: fetch ahead.
  if (i + 8 < Groups_.size()) __builtin_prefetch(Chars_.data() + (Groups_[i + 8].Text >> 24));
  const std::uint64_t text = Groups_[i].Text;
  if ((text & LongText) == LongText) return DistinctKey(Groups_[i].Distinct);
  return {Chars_.data() + (text >> 24), static_cast<std::size_t>(text & LongText)};
}

std::int64_t KeyCountList::Occurrences(std::size_t i) const {
  Order();
  if (i >= Groups_.size()) throw std::out_of_range("KeyCountList::Occurrences");
  if (Groups_[i].Count != BigCount) return Groups_[i].Count;
  const auto big = std::lower_bound(BigCounts_.begin(), BigCounts_.end(), std::make_pair(static_cast<std::uint32_t>(i), std::int64_t{0}));
  return big->second;
}

int KeyCountList::CompareKeys(std::size_t i, const KeyCountList& other, std::size_t j) const {
  Order();
  other.Order();
  if (i >= Groups_.size() || j >= other.Groups_.size()) throw std::out_of_range("KeyCountList::CompareKeys");
  const TGroup& a = Groups_[i];
  const TGroup& b = other.Groups_[j];
  // A list of one key has no sort keys, and sort keys made in different ways
  // do not compare with each other: ask the collator.
  if (SortKeyKind_ == TSortKeyKind::None || SortKeyKind_ != other.SortKeyKind_) {
    const int c = Collation_->Compare(Key(i), other.Key(j));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return CompareGroupKeys(a, other, b);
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

// Which key group a finding line of the report is about.
struct TFindingRef {
  bool InEntries;     // a references-list key, else a citation key
  std::size_t Group;  // its index in collation order
};

struct TCheckLists {
  explicit TCheckLists(const TKeyCollation& collation) : Citations(collation), Entries(collation) {}
  KeyCountList Citations;
  KeyCountList Entries;
};

// Walks the merge of the two ordered lists, calling f(inEntries, group,
// message) for each finding in report order: duplicated entries first, then
// the missing keys of both kinds interleaved in key order.
template <class F>
void ForEachFinding(const TCheckLists& lists, F&& f) {
  const KeyCountList& citations = lists.Citations;
  const KeyCountList& entries = lists.Entries;
  const std::size_t nc = citations.Count();
  const std::size_t ne = entries.Count();
  for (std::size_t j = 0; j < ne; ++j) {
    if (entries.Occurrences(j) > 1) f(true, j, std::u16string_view(msg::SDuplicatedReference));
  }
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < nc || j < ne) {
    const int c = (i < nc && j < ne) ? citations.CompareKeys(i, entries, j) : (i < nc ? -1 : 1);
    if (c < 0) {
      f(false, i++, std::u16string_view(msg::SMissingInReferencesList));
    } else if (c == 0) {
      ++i;
      ++j;
    } else {
      f(true, j++, std::u16string_view(msg::SMissingInMainDocument));
    }
  }
}

// Hands the report to the sink line by line. The counts come first but are
// only known once the merge is done, so the merge runs twice: once to count,
// once to emit; comparing sort keys again costs less than keeping a million
// finding lines.
bool EmitReport(const TCheckLists& lists, TReportSink& sink, std::vector<TFindingRef>* refs) {
  const KeyCountList& citations = lists.Citations;
  const KeyCountList& entries = lists.Entries;
  if (citations.Count() == 0 && entries.Count() == 0) {
    sink.Line(msg::SNoReferencesFound);
    return false;
  }
  const std::int64_t duplicates = CountDuplicates(entries);
  std::int64_t findings = 0;
  ForEachFinding(lists, [&](bool, std::size_t, std::u16string_view) { ++findings; });
  const std::int64_t missing = findings - duplicates;
  sink.Line(FormatCount(msg::SReferencesCount, static_cast<std::int64_t>(entries.Count())));
  sink.Line(FormatCount(msg::SCitationsCount, SumOccurrences(citations)));
  sink.Line(FormatCount(msg::SDuplicatesCount, duplicates));
  sink.Line(FormatCount(msg::SMissingCount, missing));
  sink.Line({});
  if (duplicates + missing == 0) {
    sink.Line(msg::SAllReferencesMatch);
    return false;
  }
  ForEachFinding(lists, [&](bool inEntries, std::size_t group, std::u16string_view message) {
    sink.Finding(inEntries ? entries.Key(group) : citations.Key(group), message);
    if (refs) refs->push_back({inEntries, group});
  });
  // The findings arrive as one block whose every line ends with a line
  // break, which leaves an empty line after the last one.
  sink.Line({});
  return true;
}

// Keeps the lines it is handed.
class TCollectingSink final : public TReportSink {
 public:
  void Line(std::u16string_view text) override { Report.emplace_back(text); }
  void Finding(std::u16string_view key, std::u16string_view message) override {
    Report.push_back(citemesh::Finding(key, message));
  }
  TReport Report;
};

TReport BuildReport(const TCheckLists& lists, std::vector<TFindingRef>* refs) {
  TCollectingSink sink;
  EmitReport(lists, sink, refs);
  return std::move(sink.Report);
}

// Lines and columns as editors and compilers count them, whatever breaks a
// line for the check: a line ends at LF (CR LF included), and a column is
// 1 + the UTF-8 bytes before the place on its line, as Vim's quickfix and
// clang's diagnostics read it.
class TEditorPosition {
 public:
  // Moves on to the given input offset, which never goes back.
  void Advance(std::u16string_view input, std::size_t offset) {
    for (; Offset_ < offset; ++Offset_) {
      const char16_t c = input[Offset_];
      if (c == u'\n') {
        ++Line_;
        Bytes_ = 0;
      } else {
        // A surrogate pair is four bytes, two for each half.
        Bytes_ += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
      }
    }
  }
  std::size_t Line() const noexcept { return Line_; }
  std::size_t Column() const noexcept { return Bytes_ + 1; }

 private:
  std::size_t Offset_ = 0;
  std::size_t Line_ = 1;
  std::size_t Bytes_ = 0;
};

// Finds the places of the findings in the input as given. The check itself
// works on normalised text, which has lost the dropped controls; this second
// pass normalises one line at a time where needed and keeps, for that line
// only, where each of its units came from. A list without findings is not
// searched at all.
void LocateFindings(std::u16string_view input, const TCheckLists& lists, const std::vector<TFindingRef>& refs,
                    std::vector<TFindingPlaces>& out) {
  constexpr std::size_t None = static_cast<std::size_t>(-1);
  std::vector<std::size_t> citationFinding(lists.Citations.Count(), None);
  std::vector<std::size_t> entryFindings[2] = {std::vector<std::size_t>(lists.Entries.Count(), None),
                                               std::vector<std::size_t>(lists.Entries.Count(), None)};
  for (std::size_t f = 0; f < refs.size(); ++f) {
    if (!refs[f].InEntries) citationFinding[refs[f].Group] = f;
    else if (entryFindings[0][refs[f].Group] == None) entryFindings[0][refs[f].Group] = f;
    else entryFindings[1][refs[f].Group] = f;
  }
  const bool anyCitation = std::any_of(refs.begin(), refs.end(), [](const TFindingRef& r) { return !r.InEntries; });
  const bool anyEntry = std::any_of(refs.begin(), refs.end(), [](const TFindingRef& r) { return r.InEntries; });

  const auto& classes = UnitClasses();
  std::u16string copy;
  std::vector<std::size_t> origin;  // input offset of each unit of copy
  std::size_t pos = 0;
  TEditorPosition editor;
  const std::size_t n = input.size();
  while (pos < n) {
    const std::size_t lineStart = pos;
    // Most lines normalise to themselves and are read in place; only a line
    // with a dropped control or a wide space is copied with its origins.
    bool same = true;
    for (; pos < n && !qor::IsLineBreakChar(input[pos]); ++pos) {
      const std::uint8_t k = classes[input[pos]];
      if (k == Drop || (k == Space && input[pos] != u' ')) same = false;
    }
    std::u16string_view full = input.substr(lineStart, pos - lineStart);
    if (!same) {
      copy.clear();
      origin.clear();
      for (std::size_t at = lineStart; at < pos; ++at) {
        const std::uint8_t k = classes[input[at]];
        if (k == Drop) continue;
        copy.push_back(k == Space ? u' ' : input[at]);
        origin.push_back(at);
      }
      full = copy;
    }
    auto originOf = [&](std::size_t unit) { return same ? lineStart + unit : origin[unit]; };
    const std::u16string_view trimmed = qor::Trim(full);
    const std::size_t skip = static_cast<std::size_t>(trimmed.data() - full.data());

    auto place = [&](std::size_t at, std::size_t length) {
      const std::size_t begin = originOf(skip + at);
      const std::size_t end = originOf(skip + at + length - 1) + 1;
      editor.Advance(input, begin);
      return TPlace{begin, end - begin, editor.Line(), editor.Column()};
    };
    auto record = [&](std::size_t finding, const TPlace& p) {
      if (finding != None) out[finding].Places.push_back(p);
    };

    if (!trimmed.empty()) {
      if (trimmed.front() == u'[') {
        if (anyEntry) {
          std::size_t at = 0;
          const std::u16string_view key = ExtractBracketKey(trimmed, at);
          if (!key.empty()) {
            if (const auto group = lists.Entries.Find(key)) {
              const TPlace p = place(0, key.size());
              record(entryFindings[0][*group], p);
              record(entryFindings[1][*group], p);
            }
          }
        }
      } else if (anyCitation) {
        ForEachMainKey(trimmed, [&](std::size_t at, std::size_t length) {
          if (const auto group = lists.Citations.Find(trimmed.substr(at, length))) {
            if (citationFinding[*group] != None) record(citationFinding[*group], place(at, length));
          }
        });
      }
    }

    if (pos < n) ++pos;
  }
}

}  // namespace

namespace {
// Pieces small enough that the working copy stays in the cache, and the
// document is never held twice.
void FeedWhole(TCheckRun& run, std::u16string_view input) {
  constexpr std::size_t Piece = std::size_t{1} << 17;
  for (std::size_t at = 0; at < input.size(); at += Piece) run.Feed(input.substr(at, Piece));
}
}  // namespace

TReport RunCheck(std::u16string_view input, const TKeyCollation& collation) {
  TCheckRun run(collation);
  FeedWhole(run, input);
  return run.Finish();
}

TReport RunCheck(std::u16string_view input) { return RunCheck(input, TKeyCollation::FromEnvironment()); }

TLocatedReport RunCheckLocated(std::u16string_view input, const TKeyCollation& collation) {
  TCheckLists lists(collation);
  {
    TCheckRun run(collation);
    FeedWhole(run, input);
    run.Close();
    lists.Citations = std::move(run.Citations_);
    lists.Entries = std::move(run.Entries_);
  }
  // Findings are located by key: order once, keeping the map that takes.
  lists.Citations.PrepareFind();
  lists.Entries.PrepareFind();
  std::vector<TFindingRef> refs;
  TLocatedReport result;
  result.Report = BuildReport(lists, &refs);
  // Finding lines follow the four counts and the empty line.
  for (std::size_t f = 0; f < refs.size(); ++f) result.Findings.push_back({5 + f, {}});
  LocateFindings(input, lists, refs, result.Findings);
  return result;
}

// ---- TCheckRun --------------------------------------------------------------
//
// The check as one pass over the input: each piece is normalised into a small
// working buffer, every complete line is routed at once, and only the
// unfinished last line is kept for the next piece.

namespace {

#if defined(__SSE2__)
// The first unit equal to c in [p, end), or end.
const char16_t* FindUnit(const char16_t* p, const char16_t* end, char16_t c) noexcept {
  const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
  for (; end - p >= 16; p += 16) {
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), needle);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), needle);
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) {
      const unsigned low = static_cast<unsigned>(_mm_movemask_epi8(a));
      if (low != 0) return p + (__builtin_ctz(low) >> 1);
      return p + 8 + (__builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(b))) >> 1);
    }
  }
  while (p < end && *p != c) ++p;
  return p;
}

// The first unit equal to c or d in [p, end), or end.
const char16_t* FindEither(const char16_t* p, const char16_t* end, char16_t c, char16_t d) noexcept {
  const __m128i one = _mm_set1_epi16(static_cast<short>(c));
  const __m128i other = _mm_set1_epi16(static_cast<short>(d));
  for (; end - p >= 8; p += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, one), _mm_cmpeq_epi16(units, other))));
    if (mask != 0) return p + (__builtin_ctz(mask) >> 1);
  }
  while (p < end && *p != c && *p != d) ++p;
  return p;
}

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
const char16_t* FindUnit(const char16_t* p, const char16_t* end, char16_t c) noexcept {
  while (p < end && *p != c) ++p;
  return p;
}

const char16_t* FindEither(const char16_t* p, const char16_t* end, char16_t c, char16_t d) noexcept {
  while (p < end && *p != c && *p != d) ++p;
  return p;
}

unsigned PlainPrefix8(const char16_t* p) noexcept {
  unsigned k = 0;
  while (k < 8 && UnitClasses()[p[k]] == Copy && p[k] != u' ') ++k;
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
      if (PlainPrefix8(block) == 8 && classes[c] != Copy && c != 0x20) return false;
    }
    return true;
  }();
  return valid;
}

}  // namespace

namespace {

// Keys on their way into a list: each is hashed and its slot fetched as it
// comes, and added a few keys later, so that the memory latency of a large
// table overlaps the scanning instead of stalling it. The keys are views
// into the caller's buffer, which must stay put until Flush().
class TKeyBatch {
 public:
  explicit TKeyBatch(KeyCountList& list) : List_(list) {}

  void Add(std::u16string_view key) {
    // A small table stays in the cache, where fetching ahead only costs.
    if (List_.SlotCount() < FetchAheadFrom) {
      if (Next_ != 0) Flush();
      List_.Add(key);
      return;
    }
    TPending& slot = Pending_[Next_ % Depth];
    if (Next_ >= Depth) List_.Add(slot.Key, slot.Hash);
    slot.Key = key;
    slot.Hash = KeyCountList::Hash(key);
    List_.Prefetch(slot.Hash);
    ++Next_;
  }

  void Flush() {
    for (std::size_t k = Next_ > Depth ? Next_ - Depth : 0; k < Next_; ++k) {
      List_.Add(Pending_[k % Depth].Key, Pending_[k % Depth].Hash);
    }
    Next_ = 0;
  }

 private:
  static constexpr std::size_t Depth = 8;
  static constexpr std::size_t FetchAheadFrom = std::size_t{1} << 15;
  struct TPending {
    std::u16string_view Key;
    std::uint64_t Hash;
  };
  KeyCountList& List_;
  TPending Pending_[Depth];
  std::size_t Next_ = 0;
};

}  // namespace

TCheckRun::TCheckRun(const TKeyCollation& collation) : Citations_(collation), Entries_(collation) {}

void TCheckRun::TFree::operator()(char16_t* p) const noexcept { std::free(p); }

void TCheckRun::Reserve(std::size_t units) {
  if (units <= PendingCapacity_) return;
  const std::size_t capacity = std::max({units, PendingCapacity_ * 2, std::size_t{1} << 16});
  // realloc moves a large block by remapping its pages, not by copying them,
  // which matters for a line that runs on for megabytes.
  auto* bigger = static_cast<char16_t*>(std::realloc(Pending_.get(), capacity * sizeof(char16_t)));
  if (bigger == nullptr) throw std::bad_alloc();
  (void)Pending_.release();
  Pending_.reset(bigger);
  PendingCapacity_ = capacity;
}

std::size_t TTextNormalizer::Normalize(std::u16string_view piece, char16_t* out) {
  const auto& classes = UnitClasses();
  const char16_t* s = piece.data();
  const std::size_t n = piece.size();
  std::size_t w = 0;

  auto pair = [&](char16_t high, char16_t low) {
    const char32_t cp = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (low - 0xDC00u);
    // No supplementary character is a control or a space today; classify
    // anyway so a future Unicode version cannot slip past.
    if (IsControl(cp)) {
    } else if (IsWhiteSpace(cp)) {
      out[w++] = u' ';
    } else {
      out[w++] = high;
      out[w++] = low;
    }
  };

  std::size_t r = 0;
  if (HeldHigh_ && n > 0) {
    if (classes[s[0]] != LowSurrogate) throw ESurrogateError(ESurrogateError::TKind::HighWithoutLow, UnitsFed_);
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
        case Copy:
          out[w++] = c;
          break;
        case Drop:
          break;
        case LineBreak:
          out[w++] = u'\r';
          break;
        case Space:
          out[w++] = u' ';
          break;
        case HighSurrogate:
          if (r + 1 == n) {
            HeldHigh_ = true;
            High_ = c;
          } else if (classes[s[r + 1]] == LowSurrogate) {
            pair(c, s[r + 1]);
            ++r;
          } else {
            throw ESurrogateError(ESurrogateError::TKind::HighWithoutLow, UnitsFed_ + r + 1);
          }
          break;
        case LowSurrogate:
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


void TCheckRun::Feed(std::u16string_view piece) {
  // A held high surrogate and its low one may become two units.
  Reserve(PendingLength_ + piece.size() + 1);
  PendingLength_ += Normalizer_.Normalize(piece, Pending_.get() + PendingLength_);
  ProcessLines(false);
}

void TCheckRun::FeedNormalized(std::u16string_view normalized) {
  Reserve(PendingLength_ + normalized.size());
  std::memcpy(Pending_.get() + PendingLength_, normalized.data(), normalized.size() * sizeof(char16_t));
  PendingLength_ += normalized.size();
  ProcessLines(false);
}

void TCheckRun::ProcessLines(bool final) {
  char16_t* const base = Pending_.get();
  const char16_t* const end = base + PendingLength_;
  // Only whole lines are taken: up to the last line break, or everything at
  // the end of the input.
  const char16_t* done = end;
  if (!final) {
    const char16_t* last = end;
    const char16_t* const scanned = base + ScannedTo_;
    while (last > scanned && last[-1] != u'\r') --last;
    done = last > scanned ? last : base;
  }
  // Normalised text holds no control but CR, so trimming a line only removes
  // spaces, and no key can run into a control.
  TKeyBatch entries(Entries_);
  TKeyBatch citations(Citations_);
  const char16_t* p = base;
  while (p < done) {
    while (p < done && *p == u' ') ++p;
    if (p < done && *p == u'[') {
      // A references-list line: only its opening bracket group counts.
      const char16_t* close = FindEither(p + 1, done, u']', u'\r');
      if (close != done && *close == u']' && close > p + 1) entries.Add(std::u16string_view(p, close - p + 1));
      p = FindUnit(close, done, u'\r');
    } else {
      // Every bracket group of a main-document line. Once a "[" meets no "]"
      // before the line's end, no later one can, which keeps a line of
      // unclosed brackets linear.
      for (;;) {
        const char16_t* open = FindEither(p, done, u'[', u'\r');
        if (open == done || *open == u'\r') {
          p = open;
          break;
        }
        const char16_t* close = FindEither(open + 1, done, u']', u'\r');
        if (close == done || *close == u'\r') {
          p = close;
          break;
        }
        if (close > open + 1) citations.Add(std::u16string_view(open, close - open + 1));
        p = close + 1;
      }
    }
    if (p < done) ++p;  // past the CR
  }
  entries.Flush();
  citations.Flush();
  // Keep the unfinished line, already searched for a line break, at the front.
  const std::size_t rest = static_cast<std::size_t>(end - done);
  if (rest > 0 && done != base) std::memmove(base, done, rest * sizeof(char16_t));
  PendingLength_ = rest;
  ScannedTo_ = rest;
}

void TCheckRun::Close() {
  Normalizer_.Finish();
  ProcessLines(true);
}

bool TCheckRun::Finish(TReportSink& sink) {
  Close();
  TCheckLists lists(Citations_.Collation());
  lists.Citations = std::move(Citations_);
  lists.Entries = std::move(Entries_);
  return EmitReport(lists, sink, nullptr);
}

TReport TCheckRun::Finish() {
  TCollectingSink sink;
  Finish(sink);
  return std::move(sink.Report);
}

bool ReportHasFindings(const TReport& report) {
  // Counts, an empty line and the all-match line make six lines; findings
  // add at least one line and the closing empty one.
  return report.size() > 6;
}

}  // namespace citemesh
